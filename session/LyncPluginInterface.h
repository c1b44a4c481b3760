#pragma once

// What passes between the program and the Lync plug-in library that is loaded
// at run time from the program's folder. The plug-in is built against this
// header alone: it links none of the program's libraries, and the program
// reaches it only through the two C entry points below and the wrapper's
// virtual operations.
//
// Threads: the plug-in may call every listener on threads of its own, also
// while one of the wrapper's operations runs; after the wrapper's destructor
// returns it calls none of them.

#include <stdint.h>

namespace orbluma {
namespace lp {

// One contact of the Lync client, owned by the plug-in. Texts are
// NUL-terminated UTF-16, any of them may be null; photo holds photoSize bytes
// of an encoded picture or is null.
struct TranslatedContact
{
    int32_t id;
    const char16_t *text1;
    const char16_t *text2;
    const char16_t *displayName;
    const char16_t *phoneNumber;
    const unsigned char *photo;
    int32_t photoSize;
};

class LyncStateListener
{
public:
    // The client became ready for contacts and calls, or stopped being so.
    virtual void onLyncState(bool ready) = 0;
    // The integration failed for good; the plug-in reports no readiness afterwards.
    virtual void onLyncFatalError() = 0;

protected:
    ~LyncStateListener() = default;
};

class LyncLogger
{
public:
    // level: 1 error, 2 warning, 3 info, 4 debug, anything else trace.
    virtual void log(int level, const char16_t *source, const char16_t *text) = 0;

protected:
    ~LyncLogger() = default;
};

class LyncCallInterceptor
{
public:
    // The user started a call in the Lync client; the record stays the plug-in's.
    virtual void onCallIntercepted(const TranslatedContact *contact) = 0;

protected:
    ~LyncCallInterceptor() = default;
};

class LyncContactListener
{
public:
    virtual void onContactListReset() = 0;
    virtual void onContactAdded(int id) = 0;
    virtual void onContactUpdated(int id) = 0;
    virtual void onContactDeleted(int id) = 0;

protected:
    ~LyncContactListener() = default;
};

// The plug-in's side of the integration, made by the plug-in's create entry point.
class LyncWrapper
{
public:
    // Ends the integration; no listener is called after it returns.
    virtual ~LyncWrapper() = default;

    // Null switches interception off; as for the contact listener, the one it
    // replaces is not called after it returns.
    virtual void setLyncCallInterceptor(LyncCallInterceptor *interceptor) = 0;
    // Null switches the notifications off. Once it returns, the listener it
    // replaces is not called any more.
    virtual void setLyncContactListener(LyncContactListener *listener) = 0;
    virtual void setBusy(bool busy) = 0;
    // Null for an unknown id; otherwise valid until freeTranslatedContact.
    virtual TranslatedContact *getContact(int id) = 0;
    // An array of *count records, valid until freeTranslatedContactsList.
    virtual bool loadContacts(TranslatedContact **contacts, int &count) = 0;
    // Free search over names and numbers.
    virtual bool searchContacts(const char16_t *text, TranslatedContact **contacts, int &count) = 0;
    // The contacts whose number is exactly the text.
    virtual bool matchContact(const char16_t *text, TranslatedContact **contacts, int &count) = 0;
    virtual void freeTranslatedContact(TranslatedContact *contact) = 0;
    // Also called with null when nothing came back.
    virtual void freeTranslatedContactsList(TranslatedContact *contacts) = 0;
};

// Raised whenever the layout of a record or the operations of an interface change.
constexpr int kInterfaceVersion = 1;

} // namespace lp
} // namespace orbluma

// The plug-in's file, looked for in the program's folder only.
#define ORBLUMA_LP_LIBRARY_NAME "libLyncPluginWrapper.so"

// The entry points the plug-in exports with C linkage:
//   int orbluma_lp_interface_version(void);  answers kInterfaceVersion
//   orbluma::lp::LyncWrapper *orbluma_lp_create_wrapper(LyncStateListener *, LyncLogger *);
//     null when the integration cannot start
#define ORBLUMA_LP_VERSION_SYMBOL "orbluma_lp_interface_version"
#define ORBLUMA_LP_CREATE_SYMBOL "orbluma_lp_create_wrapper"

typedef int (*OrblumaLpInterfaceVersion)();
typedef orbluma::lp::LyncWrapper *(*OrblumaLpCreateWrapper)(
    orbluma::lp::LyncStateListener *state, orbluma::lp::LyncLogger *logger);
