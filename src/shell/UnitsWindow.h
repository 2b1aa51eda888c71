#pragma once

#include "face/CoreState.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace quorvane {

// "Units": the units of a parallel system, a row each (parallel id, serial number, mode, fault
// code, output, load, battery, PV, grid and output voltage, when it was read), updated with
// every state the core publishes. A unit in fault is shown in red, one that does not answer in
// grey with its last values. Closing only hides it.
// Thread ownership: the GUI thread.
class UnitsWindow final : public QWidget {
    Q_OBJECT
public:
    explicit UnitsWindow(QWidget* parent = nullptr);

    void TakeState(const CoreState& state);

private:
    QTableWidget* m_table;
    QLabel* m_summary;
};

} // namespace quorvane
