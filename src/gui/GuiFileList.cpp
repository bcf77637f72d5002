/*
 * FileListModel keeps a flat table of rows, each with texts per column and an optional file tag.
 * It serves them to views with stripe backgrounds and per-column alignment, and lets a tagged row
 * be dragged out as a file URL. FileListView shows such a model as a single-selection list of rows
 * and reports selection changes and double clicks by row number. It ignores clicks that would
 * leave no row selected and sizes its columns from fractions of its width. Selection signals flow
 * only after setModel, which connects the view's current selection model.
 */
#include "gui/GuiFileList.h"

#include "gui/GuiPlatform.h"

#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

namespace gui {

FileListModel::FileListModel(QStringList headings, QObject* parent)
    : QAbstractTableModel(parent), headings_(std::move(headings)) {
  // This vector fixes the column count, with at least one column, so empty headings still give one
  // column, which has no heading text.
  rightAligned_.assign(std::max<qsizetype>(1, headings_.size()), false);
}

int FileListModel::AddRow(const QStringList& texts, std::optional<std::filesystem::path> tag) {
  // The new row's number is the count before insertion; the begin/end pair lets attached views
  // update.
  const int row = RowCount();
  beginInsertRows({}, row, row);
  rows_.push_back({texts, std::move(tag)});
  endInsertRows();
  return row;
}

int FileListModel::AddRows(std::vector<Row> rows) {
  // With nothing to add, no insertion is signalled and the result is the last existing row, or -1
  // only for an empty model.
  if (rows.empty()) return RowCount() - 1;
  const int first = RowCount();
  // A single insertion covers the whole batch: 3 rows added to 10 span rows 10 to 12, and 12 is
  // returned.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
  endInsertRows();
  return RowCount() - 1;
}

void FileListModel::Clear() {
  // No reset is signalled for an empty model, so views keep their state.
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

QString FileListModel::Text(int row, int column) const {
  if (row < 0 || row >= RowCount()) return {};
  const QStringList& t = rows_[static_cast<size_t>(row)].texts;
  // A row with fewer texts than columns shows empty cells for the rest.
  return column < t.size() ? t[column] : QString();
}

std::optional<std::filesystem::path> FileListModel::Tag(int row) const {
  if (row < 0 || row >= RowCount()) return std::nullopt;
  return rows_[static_cast<size_t>(row)].tag;
}

void FileListModel::SetRightAligned(int column, bool on) {
  if (column >= 0 && static_cast<size_t>(column) < rightAligned_.size()) rightAligned_[column] = on;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowCount();
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rightAligned_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= RowCount()) return {};
  switch (role) {
    case Qt::DisplayRole: return Text(index.row(), index.column());
    case Qt::BackgroundRole:
      // The view paints the selection highlight over this for a selected row.
      return StripeColor(index.row());
    case Qt::TextAlignmentRole:
      // The column indexes the vector directly, which is within range because columnCount returns
      // its size.
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (rightAligned_[index.column()] ? Qt::AlignRight : Qt::AlignLeft));
    default: return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section < 0 || section >= headings_.size()) return {};
  if (role == Qt::DisplayRole) return headings_[section];
  if (role == Qt::TextAlignmentRole && rightAligned_[section])
    return QVariant::fromValue(Qt::AlignVCenter | Qt::AlignRight);
  return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Only tagged rows may start a drag; mimeData still checks that the file exists.
  if (Tag(index.row())) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList FileListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty()) return nullptr;
  // Only the first index's row is used; with single row selection every index belongs to that row.
  const auto tag = Tag(indexes.front().row());
  std::error_code ec;
  if (!tag || !std::filesystem::exists(*tag, ec)) return nullptr;
  // The drag takes ownership of this object.
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(ToQString(*tag))});
  return mime;
}

FileListView::FileListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Every row is one line of text: the view need not measure rows one by one, which keeps
  // lists of many thousand rows quick to fill and to scroll.
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(true);
  // Double clicks are reported by row number, whatever column was hit.
  connect(this, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& i) { emit rowDoubleClicked(i.row()); });
}

void FileListView::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  // setModel installs a new selection model, so the connection has to be made here, after the base
  // call.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { emit selectionChangedTo(SelectedRow()); });
  // The fractions are applied once the model has supplied its columns.
  ApplyFractions();
}

int FileListView::SelectedRow() const {
  if (!selectionModel()) return -1;
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void FileListView::SelectRow(int row) {
  if (!model() || row < 0 || row >= model()->rowCount()) return;
  const QModelIndex i = model()->index(row, 0);
  // ClearAndSelect with Rows selects the whole row and emits selectionChanged, so
  // selectionChangedTo fires as well.
  selectionModel()->setCurrentIndex(
      i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(i);
}

QItemSelectionModel::SelectionFlags FileListView::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
  // A click beside the rows or a Ctrl-click on the selected row would clear the selection.
  if (!index.isValid() && event && event->type() == QEvent::MouseButtonPress)
    return QItemSelectionModel::NoUpdate;
  QItemSelectionModel::SelectionFlags f = QTreeView::selectionCommand(index, event);
  // A deselect or toggle on a row becomes a plain selection of that row, so a Ctrl-click on the
  // selected row keeps it selected.
  if (f & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
    return index.isValid() ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                           : QItemSelectionModel::NoUpdate;
  return f;
}

void FileListView::SetColumnFractions(std::vector<double> fractions) {
  fractions_ = std::move(fractions);
  ApplyFractions();
}

void FileListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  ApplyFractions();
}

void FileListView::ApplyFractions() {
  if (!model() || fractions_.empty()) return;
  // Every column gets its share of the visible width; the last takes what is left, so the
  // columns end exactly at the scroll bar.
  header()->setStretchLastSection(false);
  // Without this the header's default minimum could widen narrow columns past the view's width.
  header()->setMinimumSectionSize(1);
  const int width = viewport()->width();
  const int columns = model()->columnCount();
  int used = 0;
  for (int c = 0; c < columns; ++c) {
    const bool last = c == columns - 1;
    // For a width of 400 and fractions {0.75, 0.25}, column 0 gets 300 and column 1 gets 400 - 300
    // = 100; a column without a fraction gets 0.
    const int w =
        last ? width - used
             : static_cast<int>(width *
                                (static_cast<size_t>(c) < fractions_.size() ? fractions_[c] : 0.0));
    // No column is set narrower than 1 pixel, even when the remainder left for the last column is
    // zero or negative.
    setColumnWidth(c, std::max(1, w));
    used += w;
  }
}

}  // namespace gui
