#pragma once

#include "CLStatusCode.h"

class HTTPHelper;

// What the connectivity service offers the services below it that fetch from
// the operator's servers: the operator's name servers applied to the resolver,
// and HTTP helpers that a sign-out can cut. Called on the service sequence's thread.
class ConnectivityOperations
{
public:
    virtual ~ConnectivityOperations() = default;

    // Applies the configured name-server method to the resolver.
    virtual CLStatusCode configureNameservers() = 0;
    // A new helper, owned by the caller; with track, sign-out cancels its request.
    virtual HTTPHelper *CreateHTTPHelper(bool track) = 0;
};
