#pragma once

// How a session with calls up ends, for tests that run once per way.

#include <gtest/gtest.h>

#include <string>

enum class SessionEnding {
    SignOut, // the user signs out
    Quit, // the program quits without waiting for a sign-out: the core goes while signed in
};

// The parameter's part of a test's name.
inline std::string SessionEndingName(const ::testing::TestParamInfo<SessionEnding> &info)
{
    return info.param == SessionEnding::SignOut ? "SignOut" : "Quit";
}
