/*
 * Shows the units of a parallel system as a summary line over a read-only table with one row per
 * unit. The constructor builds both widgets and calls TakeState once with a default CoreState, so
 * the window has content before the core publishes anything. Each later TakeState rewrites the
 * summary and resizes the table to the unit count. Rows and their items are reused between calls,
 * and a row's colour and font are set again from the unit's freshness and fault state every time.
 */
#include "shell/UnitsWindow.h"

#include "face/StateIds.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// The order here must match the twelve-entry cells list built in TakeState, since cell i goes into
// column i.
const QStringList kColumns = {"Id", "Serial number", "Mode", "Fault", "Output (W)", "Load (%)", "Battery (V)",
                              "Capacity (%)", "PV (W)", "Grid (V)", "Output (V)", "Read at"};

// Fixed-point text with `digits` decimals, so number(230.46, 1) gives "230.5" and number(512.7, 0)
// gives "513".
QString number(double value, int digits)
{
    return QString::number(value, 'f', digits);
}

} // namespace

UnitsWindow::UnitsWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName("UnitsWindow");
    setWindowTitle("Units");
    m_summary = new QLabel(this);
    m_summary->setObjectName("UnitsSummary");
    m_table = new QTableWidget(0, static_cast<int>(kColumns.size()), this);
    m_table->setObjectName("UnitsTable");
    m_table->setHorizontalHeaderLabels(kColumns);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_table);
    resize(900, 300);
    TakeState(CoreState{});
}

void UnitsWindow::TakeState(const CoreState& state)
{
    const std::vector<ParallelUnitState>& units = state.ParallelUnits;
    // Only these two phases count as a live link. In every other phase, every row is shown as
    // stale and no totals are computed.
    const bool linkUp = state.Phase == LinkPhase::Connected || state.Phase == LinkPhase::TestMode;
    if (units.empty()) {
        m_summary->setText("No parallel system: the inverter is a single unit.");
    } else if (const auto totals = linkUp ? SystemTotalsOf(units) : std::nullopt) {
        m_summary->setText(QString("%1 units, output %2 W (%3 %), PV %4 W")
                               .arg(units.size())
                               .arg(number(totals->OutputActivePowerW, 0), number(totals->LoadPercent, 0),
                                    number(totals->PvInputPowerW, 0)));
    } else {
        m_summary->setText(QString("%1 units, none read now").arg(units.size()));
    }
    // Shrinking drops the rows of units that are gone; growing adds rows that have no items yet,
    // and those items are created in the loop below.
    m_table->setRowCount(static_cast<int>(units.size()));
    for (int row = 0; row < static_cast<int>(units.size()); ++row) {
        const ParallelUnitState& unit = units[static_cast<std::size_t>(row)];
        const ParallelUnitReading& r = unit.Reading;
        // A unit's own reading decides, not the unit on the cable's: its main values are
        // not valid while the next reading of them is on its way.
        const bool fresh = linkUp && unit.Answering && unit.Fresh();
        const bool inFault = r.Mode == InverterMode::Fault || r.FaultCode != 0;
        // A fault code is zero-padded to two digits, so 7 shows as "07". Underscores in the mode's
        // id become spaces.
        const QStringList cells = {
            QString::number(unit.ParallelId),
            QString::fromStdString(r.SerialNumber),
            fresh ? QString(IdOf(r.Mode)).replace('_', ' ') : QString("not answering"),
            r.FaultCode == 0 ? QString("none") : QString("%1").arg(r.FaultCode, 2, 10, QChar('0')),
            number(r.OutputActivePowerW, 0),
            number(r.LoadPercent, 0),
            number(r.BatteryVoltageV, 1),
            number(r.BatteryCapacityPercent, 0),
            number(r.PvInputPowerW(), 0),
            number(r.LineVoltageV, 1),
            number(r.OutputVoltageV, 1),
            unit.ReadingTime.isValid() ? unit.ReadingTime.toString("HH:mm:ss") : QString(),
        };
        for (int column = 0; column < cells.size(); ++column) {
            QTableWidgetItem* item = m_table->item(row, column);
            // Only new rows lack items. Existing items keep their object and just take new text,
            // colour and font.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                m_table->setItem(row, column, item);
            }
            item->setText(cells[column]);
            // Last values of a unit that does not answer are kept, greyed; a fault stands out.
            item->setForeground(!fresh ? QBrush(QColor(Qt::gray)) : inFault ? QBrush(QColor(Qt::red)) : QBrush());
            QFont font = item->font();
            font.setItalic(!fresh);
            font.setBold(fresh && inFault);
            item->setFont(font);
        }
    }
}

} // namespace quorvane
