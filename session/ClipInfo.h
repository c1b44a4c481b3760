#pragma once

#include "CLString.h"

// One caller-line identity the user can present. An outgoing call presents it
// by dialling the dial template with the dialled number in place of "%s".
struct ClipInfo
{
    enum Type {
        TypePC = 0,
        TypeFixed = 1,
        TypeMobile = 2,
        TypeCompany = 3,
        TypeHuntGroup = 4,
        TypeAnonymous = 5,
    };

    CLString id; // the FAC that selects it, "PC" or "anonymous"
    CLString number; // empty only for the anonymous identity
    int type = TypePC;
    CLString dialTemplate;
};
