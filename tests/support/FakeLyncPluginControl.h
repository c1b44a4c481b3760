#pragma once

#include <QString>

#include <dlfcn.h>

// The test side of the stand-in Lync plug-in (support/lync): the folder it is
// built in and its control entry points, reached through the same loaded
// library the service under test uses. Define LUMADESK_FAKE_LYNC_DIR for the
// test program ($<TARGET_FILE_DIR:fake_lync_plugin>).
class FakeLyncPluginControl
{
public:
    static QString folder() { return QStringLiteral(LUMADESK_FAKE_LYNC_DIR); }

    FakeLyncPluginControl()
    {
        const QByteArray path = (folder() + QStringLiteral("/libLyncPluginWrapper.so")).toLocal8Bit();
        // Opening a path that is already loaded yields the same library instance with one more
        // reference, so its state is shared with other users of that file. RTLD_LOCAL keeps its
        // symbols out of the global lookup, which is why they are fetched through the handle.
        m_handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            return;
        resolve(reset, "fake_lync_reset");
        resolve(addContact, "fake_lync_add_contact");
        resolve(removeContact, "fake_lync_remove_contact");
        resolve(refuseStart, "fake_lync_refuse_start");
        resolve(setReady, "fake_lync_set_ready");
        resolve(fatalError, "fake_lync_fatal_error");
        resolve(log, "fake_lync_log");
        resolve(notify, "fake_lync_notify");
        resolve(startCall, "fake_lync_start_call");
        resolve(busy, "fake_lync_busy");
        resolve(busyCalls, "fake_lync_busy_calls");
        resolve(wrappers, "fake_lync_wrappers");
        resolve(hasInterceptor, "fake_lync_has_interceptor");
        resolve(hasContactListener, "fake_lync_has_contact_listener");
        resolve(outstanding, "fake_lync_outstanding");
        m_complete = m_missing == 0;
        if (m_complete)
            reset();
    }
    ~FakeLyncPluginControl()
    {
        // Drops this object's reference only; the library stays mapped while another holder has it
        // open.
        if (m_handle)
            dlclose(m_handle);
    }
    // A copy would close the same handle a second time.
    FakeLyncPluginControl(const FakeLyncPluginControl &) = delete;
    FakeLyncPluginControl &operator=(const FakeLyncPluginControl &) = delete;

    // The library loaded and every entry point was found.
    bool isLoaded() const { return m_complete; }

    enum Notification {
        ListReset = 0,
        Added = 1,
        Updated = 2,
        Deleted = 3,
    };

    void (*reset)() = nullptr;
    void (*addContact)(int id, const char16_t *name, const char16_t *number, const char *photo, int size) = nullptr;
    void (*removeContact)(int id) = nullptr;
    void (*refuseStart)(bool refuse) = nullptr;
    bool (*setReady)(bool ready) = nullptr;
    bool (*fatalError)() = nullptr;
    bool (*log)(int level, const char16_t *source, const char16_t *text) = nullptr;
    bool (*notify)(int kind, int id) = nullptr;
    bool (*startCall)(int id) = nullptr;
    int (*busy)() = nullptr;
    int (*busyCalls)() = nullptr;
    int (*wrappers)() = nullptr;
    bool (*hasInterceptor)() = nullptr;
    bool (*hasContactListener)() = nullptr;
    int (*outstanding)() = nullptr;

private:
    // F is deduced from the member passed in, so its declaration alone fixes the signature used.
    // dlsym matches just the name, so a changed parameter list in the plug-in goes unnoticed here.
    template <typename F> void resolve(F &function, const char *name)
    {
        function = reinterpret_cast<F>(dlsym(m_handle, name));
        if (!function)
            ++m_missing;
    }

    void *m_handle = nullptr;
    int m_missing = 0;
    bool m_complete = false;
};
