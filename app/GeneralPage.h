#pragma once

#include "ConfigurationPage.h"

class QButtonGroup;
class QComboBox;
class QLabel;

// The settings dialog's first page: the language among those the operator
// profile offers and one of four font sizes, both applied on Save.
//
// Threads: GUI thread only.
class GeneralPage : public ConfigurationPage
{
    Q_OBJECT

public:
    explicit GeneralPage(QWidget *parent = nullptr);

    void load() override;
    bool save() override;

    QComboBox *languageBox() const { return m_languageBox; }
    QButtonGroup *fontGroup() const { return m_fontGroup; }

private:
    void retranslateLabels();

    QLabel *m_title;
    QLabel *m_description;
    QLabel *m_languageCaption;
    QComboBox *m_languageBox;
    QLabel *m_fontCaption;
    QButtonGroup *m_fontGroup;
};
