/*
 * Keeps tab buttons, stacked pages and the page list in step through one index, given out when a
 * page is added. A click on a tab first switches the stack and then runs tabChanged(), which tells
 * the offered pages whether they are active and marks the shown one visited. Loading goes to the
 * offered pages, while saving and cancelling also need the visited mark.
 */
#include "ConfigurationTabWidget.h"

#include "ConfigurationPage.h"
#include "StylePainting.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int kPageMargin = 10;

} // namespace

ConfigurationTabWidget::ConfigurationTabWidget(QWidget *parent)
    : QWidget(parent)
    , m_pages(new QStackedLayout)
    , m_tabColumn(new QVBoxLayout)
    , m_tabGroup(new QButtonGroup(this))
{
    m_tabGroup->setExclusive(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tabs = new QWidget;
    tabs->setObjectName(QStringLiteral("tabsWidget"));
    m_tabColumn->setContentsMargins(0, 0, 0, 0);
    m_tabColumn->setSpacing(0);
    // The stretch stays the last item and pushes the buttons up; addTab() counts on it being
    // there.
    m_tabColumn->addStretch();
    tabs->setLayout(m_tabColumn);
    layout->addWidget(tabs, 0, Qt::AlignLeft);
    // The pages keep off the tabs and the dialog's edge.
    auto *pageArea = new QVBoxLayout;
    pageArea->setContentsMargins(kPageMargin, 0, kPageMargin, 0);
    pageArea->addLayout(m_pages);
    layout->addLayout(pageArea, 1);

    // Qt runs these slots in the order of connection, so the stack already shows the page when
    // tabChanged() activates it.
    connect(m_tabGroup, &QButtonGroup::idClicked, m_pages, &QStackedLayout::setCurrentIndex);
    connect(m_tabGroup, &QButtonGroup::idClicked, this, &ConfigurationTabWidget::tabChanged);
}

int ConfigurationTabWidget::addTab(ConfigurationPage *page, const QString &title)
{
    auto *button = new QPushButton(title);
    button->setObjectName(QStringLiteral("configurationTab"));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
    button->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Works only on a layout the page already has, so a page must build its layout before it is
    // added.
    if (QLayout *pageLayout = page->layout()) {
        QMargins margins = pageLayout->contentsMargins();
        margins.setTop(0);
        pageLayout->setContentsMargins(margins);
    }
    const int index = m_pages->addWidget(page);
    // A count of 1 means the stretch alone, so this is the first tab. It is shown here but not
    // marked visited; that waits for tabChanged().
    if (m_tabColumn->count() == 1) {
        button->setChecked(true);
        m_pages->setCurrentIndex(index);
    }
    m_tabGroup->addButton(button, index);
    // With two tabs in place the stretch sits at position 2, so the third button, index 2, goes in
    // just before it.
    m_tabColumn->insertWidget(index, button);
    m_pageList.append(page);
    return index;
}

bool ConfigurationTabWidget::isOffered(ConfigurationPage *page) const
{
    return page->isEnabled() && page->isAvailable();
}

void ConfigurationTabWidget::updateAvailability()
{
    for (int i = 0; i < m_pageList.size(); ++i) {
        const bool available = m_pageList[i]->isAvailable();
        if (QAbstractButton *button = m_tabGroup->button(i)) {
            button->setVisible(available);
            button->setEnabled(available);
        }
        // Enabling again matters as much as disabling: isOffered() needs both, so a page disabled
        // here is skipped until a later update finds it available.
        m_pageList[i]->setEnabled(available);
    }
}

void ConfigurationTabWidget::loadAll()
{
    for (ConfigurationPage *page : qAsConst(m_pageList))
        if (isOffered(page))
            page->load();
}

bool ConfigurationTabWidget::saveAll()
{
    // Pages before the one that fails stay saved. If 0, 1 and 3 are visited and 1 fails, 0 is
    // saved and 3 is not asked.
    for (ConfigurationPage *page : qAsConst(m_pageList))
        if (isOffered(page) && page->isVisited() && !page->save())
            return false;
    return true;
}

bool ConfigurationTabWidget::cancelAll()
{
    // The visited marks stay set, so a second call cancels the same pages again.
    for (ConfigurationPage *page : qAsConst(m_pageList))
        if (isOffered(page) && page->isVisited() && !page->cancel())
            return false;
    return true;
}

void ConfigurationTabWidget::selectTab(int index)
{
    // Checking a button in code does not emit idClicked, so the stack and tabChanged() are driven
    // by hand below.
    if (QAbstractButton *button = m_tabGroup->button(index))
        button->setChecked(true);
    m_pages->setCurrentIndex(index);
    tabChanged(index);
}

void ConfigurationTabWidget::setTabText(int index, const QString &text)
{
    if (QAbstractButton *button = m_tabGroup->button(index))
        button->setText(text);
}

int ConfigurationTabWidget::currentIndex() const
{
    return m_pages->currentIndex();
}

QWidget *ConfigurationTabWidget::tabButton(int index) const
{
    return m_tabGroup->button(index);
}

void ConfigurationTabWidget::tabChanged(int index)
{
    for (int i = 0; i < m_pageList.size(); ++i) {
        ConfigurationPage *page = m_pageList[i];
        // A page that is not offered gets neither setActive() nor a visited mark, even when its
        // index is the selected one.
        if (!isOffered(page))
            continue;
        page->setActive(i == index);
        if (i == index)
            page->setVisited(true);
    }
}

void ConfigurationTabWidget::paintEvent(QPaintEvent *)
{
    StylePainting::paintBackground(this);
}
