#pragma once

#include "config/RuleSettings.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QTableWidget;

namespace quorvane {

// The "Rules" tab: the switching rules of the settings file, one row each, key by key as the
// file holds them. Every edit reaches the working copy at once; the rows the core would refuse
// are marked, with their reasons under the table, and the dialog refuses to apply them.
// Thread ownership: the GUI thread.
class RulesTab final : public QWidget {
    Q_OBJECT
public:
    // `edited` is told each change of the rules being edited.
    explicit RulesTab(std::function<void(const RuleSettings&)> edited, QWidget* parent = nullptr);

    // Shows `rules` as the working copy holds them.
    void Show(const RuleSettings& rules);
    // Why the rules as edited cannot be applied, one reason per refused rule; empty when they
    // can (or when the rules are off: then they are only kept).
    [[nodiscard]] std::vector<std::string> Refusals() const;

private:
    void fillRow(int row, const RuleTexts& texts);
    void rowEdited(int row, int column);
    void addRule();
    void removeRule();
    void showProblems();

    std::function<void(const RuleSettings&)> m_edited;
    RuleSettings m_rules;
    bool m_filling = false;
    QCheckBox* m_enabled = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_problems = nullptr;
};

} // namespace quorvane
