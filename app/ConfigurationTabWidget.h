#pragma once

#include <QList>
#include <QWidget>

class ConfigurationPage;
class QButtonGroup;
class QStackedLayout;
class QVBoxLayout;

// The settings dialog's pages: a column of tab buttons beside a stack of
// pages. Tells the page on show that it is active and marks it visited.
//
// Threads: GUI thread only.
class ConfigurationTabWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ConfigurationTabWidget(QWidget *parent = nullptr);

    // Takes the page; returns its tab index.
    int addTab(ConfigurationPage *page, const QString &title);
    // Shows the tabs of the pages that are offered now and hides the others.
    void updateAvailability();
    void loadAll();
    // Saves the visited pages in order; false at the first that fails.
    bool saveAll();
    bool cancelAll();
    void selectTab(int index);
    void setTabText(int index, const QString &text);

    int count() const { return m_pageList.size(); }
    ConfigurationPage *page(int index) const { return m_pageList.value(index); }
    int currentIndex() const;
    QWidget *tabButton(int index) const;

public slots:
    void tabChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Enabled pages that the dialog offers now.
    bool isOffered(ConfigurationPage *page) const;

    QStackedLayout *m_pages;
    QVBoxLayout *m_tabColumn;
    QButtonGroup *m_tabGroup;
    QList<ConfigurationPage *> m_pageList;
};
