#pragma once

#include "TranslatableDialog.h"

class ConfigurationTabWidget;
class QPushButton;

// The settings dialog: the General, History, Audio Setup and Account pages
// with Save and Cancel. The main window builds it once and shows it again and
// again; reload() refreshes it before it is shown. Closing it with the title
// bar neither saves nor cancels.
//
// Threads: GUI thread only.
class ConfigurationWidget : public TranslatableDialog
{
    Q_OBJECT

public:
    enum PageIndex {
        PageGeneral = 0,
        PageHistory = 1,
        PageSound = 2,
        PageAccount = 3,
    };

    explicit ConfigurationWidget(QWidget *parent = nullptr);
    ~ConfigurationWidget() override;

    // Offers the pages that fit the sign-in state, loads them and shows the first.
    void reload();
    ConfigurationTabWidget *tabs() const { return m_tabs; }

public slots:
    void save();
    void cancel();
    // Escape: as the title bar's close button.
    void reject() override;

protected slots:
    void retranslate() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_cancel;
    QPushButton *m_save;
    ConfigurationTabWidget *m_tabs;
};
