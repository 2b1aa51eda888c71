/*
 * Edits the switching rules as a table whose columns are bound, through member pointers, to the
 * text fields of each RuleTexts. Show loads a working copy and fills every row. Each user edit,
 * added or removed row, or tick of the enable box changes that copy, marks the refused rows again
 * through showProblems and hands the whole copy to the callback given at construction. The table's
 * row count and the copy's rule count are kept equal, because showProblems and rowEdited index one
 * by the other. Refusals checks the whole set only while switching by rules is ticked.
 */
#include "shell/RulesTab.h"

#include "monitor/SwitchRule.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace quorvane {

namespace {

// The columns, each a key of a rule.
struct Column {
    const char* heading;
    // Points at the RuleTexts member this column shows, so one loop can read or write any column
    // without naming it.
    std::string RuleTexts::*text;
    const char* hint;
};

// The array order is the table's column order: a column number indexes this array directly, and
// column 1 ("Set") is the one widened and focused for a new rule.
const std::array<Column, 8> kColumns = {{
    {"Name", &RuleTexts::Name, "For the memo: \"Rule 1 (Battery full)\"."},
    {"Set", &RuleTexts::Set,
     "output_priority:utility_first | solar_first | sbu, or charger_priority:utility_first | solar_first | "
     "solar_and_utility | only_solar"},
    {"When", &RuleTexts::When, "battery_capacity>=50, battery_capacity<=30, battery_voltage>=52.5 ... or empty"},
    {"Hysteresis", &RuleTexts::Hysteresis, "In the condition's unit; empty: 5 % or 1.0 V."},
    {"From", &RuleTexts::From, "hh:mm, with To: a time window (across midnight when From is later)."},
    {"To", &RuleTexts::To, "hh:mm"},
    {"Days", &RuleTexts::Days, "Mon,Tue,Wed,Thu,Fri,Sat,Sun (the window's first day); empty: every day."},
    {"Min. minutes", &RuleTexts::MinMinutes, "Minutes before a rule may switch the same setting again; empty: 10."},
}};

const QColor kRefusedRow(255, 220, 220);

} // namespace

RulesTab::RulesTab(std::function<void(const RuleSettings&)> edited, QWidget* parent)
    : QWidget(parent), m_edited(std::move(edited))
{
    auto* layout = new QVBoxLayout(this);
    m_enabled = new QCheckBox("Switch by rules", this);
    m_enabled->setObjectName("RulesEnabled");
    // clicked comes only from the user, not from setChecked in Show, so loading rules never
    // reports an edit.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool ticked) {
        m_rules.Enabled = ticked;
        showProblems();
        m_edited(m_rules);
    });
    layout->addWidget(m_enabled);
    auto* caption = new QLabel("Each rule switches one setting when its condition becomes true: a battery level "
                               "crossed, a time window, or both.",
                               this);
    caption->setWordWrap(true);
    layout->addWidget(caption);

    m_table = new QTableWidget(0, static_cast<int>(kColumns.size()), this);
    m_table->setObjectName("RulesTable");
    QStringList headings;
    for (const Column& column : kColumns)
        headings << column.heading;
    m_table->setHorizontalHeaderLabels(headings);
    for (int i = 0; i < m_table->columnCount(); ++i)
        m_table->horizontalHeaderItem(i)->setToolTip(kColumns[static_cast<size_t>(i)].hint);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(1, 170);
    m_table->setColumnWidth(2, 150);
    // cellChanged is also raised when items are set by code; fillRow and showProblems block it
    // while they work.
    connect(m_table, &QTableWidget::cellChanged, this, &RulesTab::rowEdited);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton("Add rule", this);
    add->setObjectName("RuleAdd");
    connect(add, &QPushButton::clicked, this, &RulesTab::addRule);
    auto* remove = new QPushButton("Remove rule", this);
    remove->setObjectName("RuleRemove");
    connect(remove, &QPushButton::clicked, this, &RulesTab::removeRule);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addLayout(buttons);

    m_problems = new QLabel(this);
    m_problems->setObjectName("RuleProblems");
    m_problems->setWordWrap(true);
    m_problems->setStyleSheet("color: #b00000");
    layout->addWidget(m_problems);
}

void RulesTab::Show(const RuleSettings& rules)
{
    m_rules = rules;
    // m_filling keeps rowEdited from writing into the copy while the rows are rebuilt; every row
    // gets its items from fillRow before showProblems reads them.
    m_filling = true;
    m_enabled->setChecked(rules.Enabled);
    m_table->setRowCount(static_cast<int>(rules.Rules.size()));
    for (int row = 0; row < m_table->rowCount(); ++row)
        fillRow(row, rules.Rules[static_cast<size_t>(row)]);
    m_filling = false;
    showProblems();
}

void RulesTab::fillRow(int row, const RuleTexts& texts)
{
    // Without the blocker each setItem would raise cellChanged, and rowEdited would report the
    // unchanged text as an edit.
    const QSignalBlocker quiet(m_table);
    for (size_t column = 0; column < kColumns.size(); ++column)
        m_table->setItem(row, static_cast<int>(column),
                         new QTableWidgetItem(QString::fromStdString(texts.*kColumns[column].text)));
}

std::vector<std::string> RulesTab::Refusals() const
{
    if (!m_rules.Enabled)
        return {};
    return CheckRules(m_rules).Reasons;
}

void RulesTab::rowEdited(int row, int column)
{
    // A row with no rule behind it is ignored rather than indexed out of range.
    if (m_filling || row < 0 || row >= static_cast<int>(m_rules.Rules.size()))
        return;
    // Stored trimmed: a typed " 50 " becomes "50" in the copy, while the cell still shows the
    // spaces.
    m_rules.Rules[static_cast<size_t>(row)].*kColumns[static_cast<size_t>(column)].text =
        m_table->item(row, column)->text().trimmed().toStdString();
    showProblems();
    m_edited(m_rules);
}

void RulesTab::addRule()
{
    RuleTexts fresh;
    // Named from the count, so with two rules the new one is "Rule 3"; after a removal the name
    // can repeat one already present.
    fresh.Name = "Rule " + std::to_string(m_rules.Rules.size() + 1);
    m_rules.Rules.push_back(fresh);
    const int row = m_table->rowCount();
    m_table->setRowCount(row + 1);
    fillRow(row, fresh);
    // Focus goes to the "Set" column, the first one a fresh rule needs.
    m_table->setCurrentCell(row, 1);
    showProblems();
    m_edited(m_rules);
}

void RulesTab::removeRule()
{
    // currentRow is -1 when no cell is current; then nothing is removed.
    const int row = m_table->currentRow();
    if (row < 0 || row >= static_cast<int>(m_rules.Rules.size()))
        return;
    // The copy and the table lose the same row, which keeps their counts equal.
    m_rules.Rules.erase(m_rules.Rules.begin() + row);
    m_table->removeRow(row);
    showProblems();
    m_edited(m_rules);
}

// Each row the core would refuse in pink with its reason as the tooltip; the reasons below.
void RulesTab::showProblems()
{
    const QSignalBlocker quiet(m_table);
    QStringList reasons;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // The reasons number rules from 1, so row 0 is checked as rule 1.
        const RuleCheck check = CheckRule(row + 1, m_rules.Rules[static_cast<size_t>(row)]);
        for (int column = 0; column < m_table->columnCount(); ++column) {
            QTableWidgetItem* item = m_table->item(row, column);
            // An empty brush gives an accepted row the table's own background back; a refused
            // row's tooltip shows its reason in place of the column hint.
            item->setBackground(check.Ok() ? QBrush() : QBrush(kRefusedRow));
            item->setToolTip(check.Ok() ? kColumns[static_cast<size_t>(column)].hint : QString::fromStdString(check.Reason));
        }
        if (!check.Ok())
            reasons << QString::fromStdString(check.Reason);
    }
    // One reason per line; when no row is refused the label is emptied.
    m_problems->setText(reasons.join('\n'));
}

} // namespace quorvane
