#pragma once

#include "CLString.h"

// Reduces a SIP address text to the user part of its URI, in place: drops
// everything up to and with "<", a leading "sip:" or "tel:", a trailing ">",
// and everything from ";" and from "@".
// "\"Ann\" <sip:123@host;user=phone>" -> "123".
void ExtractNumberFromUri(CLString &uri);
