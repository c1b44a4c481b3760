#pragma once

#include <QWidget>

class ConfigurationManager;
class QLabel;
class QVBoxLayout;

#include <functional>

// One page of the settings dialog. The dialog loads every page it offers,
// and saves or cancels only the pages the user has shown (visited).
//
// Threads: GUI thread only.
class ConfigurationPage : public QWidget
{
    Q_OBJECT

public:
    // Asks the user for a file (caption, start folder, filter); empty when
    // cancelled. Pages use the file dialogs unless one is set.
    using FileChooser = std::function<QString(const QString &, const QString &, const QString &)>;

    explicit ConfigurationPage(QWidget *parent = nullptr);

    // Stores the page's values; false keeps the dialog open.
    virtual bool save();
    // Fills the page from the settings.
    virtual void load();
    // Undoes what the page applied live; false keeps the dialog open.
    virtual bool cancel();
    // Whether this page is the one on show.
    virtual void setActive(bool active);
    // Whether the dialog offers the page at all.
    virtual bool isAvailable();

    bool isVisited() const { return m_visited; }
    void setVisited(bool visited) { m_visited = visited; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Whether the user is signed in: the pages of the user's own data exist only then.
    static bool signedIn();
    static ConfigurationManager *configuration();
    // The page's layout (no margins, no spacing) opened with its title and
    // word-wrapped description and the space below them.
    QVBoxLayout *createPageLayout(QLabel *title, QLabel *description);
    // A button or sample the user clicks: hand cursor, no focus rectangle.
    static void setUpClickable(QWidget *widget);

private:
    bool m_visited = false;
};
