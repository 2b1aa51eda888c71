/*
 * Shows one log list. The model keeps each row as its file line and splits it on commas only when
 * a cell is drawn. The window stacks a one-row grid of column names above the row view and a
 * "Lines = " label. A batch of rows from the core must continue the current rows exactly or it is
 * dropped; a reset replaces all rows.
 */
#include "shell/LogListWindow.h"

#include <QHeaderView>

#include <algorithm>
#include <QVBoxLayout>

namespace quorvane {

QVariant LogTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const QString& row = m_rows.at(index.row());
    // The index-th field, empty where a line has fewer.
    return row.section(',', index.column(), index.column());
}

void LogTableModel::appendRows(qsizetype first, const QStringList& rows)
{
    // A batch is taken only when `first` equals the current row count. With 10 rows, three lines
    // starting at 10 become rows 10 to 12, while a batch starting at 8 or 12 is ignored until the
    // next reset.
    if (rows.isEmpty() || first != m_rows.size())
        return;
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + rows.size() - 1));
    m_rows.append(rows);
    endInsertRows();
}

void LogTableModel::setColumnCount(int columns)
{
    // Column changes go through the insert and remove notifications so the view keeps its cells;
    // an equal count does nothing.
    if (columns > m_columns) {
        beginInsertColumns({}, m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    } else if (columns < m_columns) {
        beginRemoveColumns({}, columns, m_columns - 1);
        m_columns = columns;
        endRemoveColumns();
    }
}

void LogTableModel::resetRows(const QStringList& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

LogListWindow::LogListWindow(const QString& className, const QString& caption, QSize clientSize, int columns,
                             int columnWidth, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_baseColumns(columns), m_model(columns, this)
{
    setObjectName(className);
    setWindowTitle(caption);
    setAttribute(Qt::WA_StyledBackground, true); // a plain QWidget paints a style sheet's background only so
    resize(clientSize);
    m_nameGrid = new QTableWidget(1, columns, this);
    m_nameGrid->setObjectName("NameGrid");
    m_nameGrid->horizontalHeader()->hide();
    m_nameGrid->verticalHeader()->hide();
    m_nameGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_nameGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_nameGrid->horizontalHeader()->setDefaultSectionSize(columnWidth);
    // The name grid shows only its one row: one row height plus a few pixels for the frame.
    m_nameGrid->setFixedHeight(m_nameGrid->verticalHeader()->defaultSectionSize() + 4);
    m_grid = new QTableView(this);
    m_grid->setObjectName("Grid");
    m_grid->setModel(&m_model);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setDefaultSectionSize(columnWidth);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed); // no per-row measuring
    m_lines = new QLabel("Lines = 0", this);
    m_lines->setObjectName("Label1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_nameGrid);
    layout->addWidget(m_grid);
    layout->addWidget(m_lines);
}

void LogListWindow::setLabels(const QString& caption, const QString& linesText, const QStringList& columnNames)
{
    setWindowTitle(caption);
    m_lines->setText(linesText);
    // The grids never get fewer columns than the window was made with. For example, 16 base
    // columns and 19 names give 19 columns in both grids.
    const int columns = std::max(m_baseColumns, static_cast<int>(columnNames.size()));
    m_nameGrid->setColumnCount(columns);
    m_model.setColumnCount(columns);
    for (int column = 0; column < columnNames.size() && column < m_nameGrid->columnCount(); ++column)
        m_nameGrid->setItem(0, column, new QTableWidgetItem(columnNames.at(column)));
}

} // namespace quorvane
