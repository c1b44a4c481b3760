#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>

// LUMADESK_TEST_POOL_THREADS=N runs a test program with Qt's global pool at N
// threads before its first test, as QThread::idealThreadCount() gives it on a
// machine with N processors: at one, work that waits for other pool work
// queued behind it never ends. CTest runs the sign-in and sign-out programs
// once more that way (cmake/LumadeskLibrary.cmake). Without it the pool keeps
// its default.
namespace {

class GlobalPoolThreads : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char *value = std::getenv("LUMADESK_TEST_POOL_THREADS");
        const int threads = value ? std::atoi(value) : 0;
        if (threads > 0)
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
};

const ::testing::Environment *const kGlobalPoolThreads = ::testing::AddGlobalTestEnvironment(new GlobalPoolThreads);

} // namespace
