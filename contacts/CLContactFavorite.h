#pragma once

#include "CLContactTypedDetail.h"

// FAVORITE_FLAG marks a contact the user put among the favourites.
class CLContactFavorite : public CLContactTypedDetail<ContactDetailTypeName::Favorite>
{
public:
    using CLContactTypedDetail::CLContactTypedDetail;
    using CLContactTypedDetail::operator=;
};
