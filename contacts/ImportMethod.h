#pragma once

// A source of contacts to import. Each object gets the next instance number
// of the process (the first is 1), which names its import in the progress events.
class ImportMethod
{
public:
    ImportMethod();
    virtual ~ImportMethod();
    ImportMethod(const ImportMethod &) = delete;
    ImportMethod &operator=(const ImportMethod &) = delete;

    virtual bool start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;

    int instance() const { return m_instance; }

private:
    int m_instance;
};
