/*
 * Empties the codec list before the base destructor clears its own.
 */
#include "AccountInfoImpl.h"

namespace Orbiline {

AccountInfoImpl::~AccountInfoImpl()
{
    codecs.clear();
}

} // namespace Orbiline
