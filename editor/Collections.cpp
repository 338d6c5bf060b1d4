#include "editor/Collections.h"

#include <QHeaderView>
#include <QLabel>

// ---------------------------------------------------------------- columns

TListColumn::TListColumn(QTreeWidget* view, int index, QObject* parent)
    : QObject(parent), view_(view), index_(index)
{
}

QString TListColumn::Caption() const
{
    if (!view_ || index_ < 0 || index_ >= view_->columnCount())
        return {};
    return view_->headerItem()->text(index_);
}

void TListColumn::SetCaption(const QString& value)
{
    if (view_ && index_ >= 0 && index_ < view_->columnCount())
        view_->headerItem()->setText(index_, value);
}

int TListColumn::Width() const
{
    if (!view_ || index_ < 0 || index_ >= view_->columnCount())
        return 0;
    return view_->columnWidth(index_);
}

void TListColumn::SetWidth(int value)
{
    // A width the header cannot show (negative, or wider than any screen)
    // leaves the column as it was.
    if (view_ && index_ >= 0 && index_ < view_->columnCount() && value >= 0 && value <= 10000)
        view_->setColumnWidth(index_, value);
}

TListColumns::TListColumns(QTreeWidget* view) : TCollection(view), view_(view)
{
    prototype_ = new TListColumn(nullptr, -1, this);
}

int TListColumns::Count() const
{
    return view_ ? view_->columnCount() : 0;
}

QObject* TListColumns::Item(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    while (items_.size() <= index)
        items_.append(new TListColumn(view_, static_cast<int>(items_.size()), this));
    return items_[index];
}

bool TListColumns::CanHaveCount(int count) const
{
    return view_ && count >= 0 && count <= kMaxItems;
}

bool TListColumns::SetCount(int count)
{
    if (!CanHaveCount(count))
        return false;
    view_->setColumnCount(count);
    return true;
}

QObject* TListColumns::ItemPrototype()
{
    return prototype_;
}

TListView::TListView(QWidget* parent) : QTreeWidget(parent), columns_(new TListColumns(this))
{
    // Every column keeps the width it is given: a stretched last column
    // would not keep a width written into it.
    header()->setStretchLastSection(false);
    // Nor does a larger font raise the narrowest width a column may take
    // (the header's own minimum follows its font): a width written before a
    // font change stays the width written.
    header()->setMinimumSectionSize(0);
}

// ---------------------------------------------------------------- panels

TStatusPanel::TStatusPanel(QWidget* panel, QObject* parent) : QObject(parent), panel_(panel) {}

QString TStatusPanel::Text() const
{
    const auto* label = qobject_cast<const QLabel*>(panel_.data());
    return label ? label->text() : QString();
}

void TStatusPanel::SetText(const QString& value)
{
    if (auto* label = qobject_cast<QLabel*>(panel_.data()))
        label->setText(value);
}

int TStatusPanel::Width() const
{
    return panel_ ? panel_->width() : 0;
}

void TStatusPanel::SetWidth(int value)
{
    if (panel_ && value >= 0 && value <= 10000)
        panel_->setFixedWidth(value);
}

void TStatusPanels::AddPanel(QWidget* panel)
{
    items_.append(new TStatusPanel(panel, this));
}

int TStatusPanels::Count() const
{
    return static_cast<int>(items_.size());
}

QObject* TStatusPanels::Item(int index)
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

bool TStatusPanels::CanHaveCount(int count) const
{
    return count == Count();
}

bool TStatusPanels::SetCount(int count)
{
    return CanHaveCount(count);
}

QObject* TStatusPanels::ItemPrototype()
{
    if (!prototype_)
        prototype_ = new TStatusPanel(nullptr, this);
    return prototype_;
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), panels_(new TStatusPanels(this)) {}

void TStatusBar::AddPanel(QWidget* panel, int stretch)
{
    addWidget(panel, stretch);
    panels_->AddPanel(panel);
}
