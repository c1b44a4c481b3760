#pragma once

namespace AddressResolver {

// Answers of the SIP stack's resolver. Called on the SIP stack's thread; the
// addresses are valid during the call only.
class AddressResolverCallback
{
public:
    virtual ~AddressResolverCallback() = default;
    // token: the one its query was posted with. answered: non-zero when the server
    // answered (also for a name that does not exist); addresses then holds count texts.
    virtual void OnAddressResolved(void *token, int answered, const char16_t **addresses, int count) = 0;
};

} // namespace AddressResolver
