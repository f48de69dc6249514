#include "ComboBoxList.h"

#include <QComboBox>
#include <QStringListModel>

#include <utility>

namespace morvik {

ComboBoxList::ComboBoxList(QComboBox& combo)
    : m_combo(&combo)
{
}

void ComboBoxList::Clear()
{
    m_gathered.clear();
    m_combo->clear();
}

void ComboBoxList::AddItem(const QString& item)
{
    if (m_gathering)
        m_gathered.append(item);
    else
        m_combo->addItem(item);
}

void ComboBoxList::AddItems(const QStringList& items)
{
    if (!m_gathering) {
        m_combo->addItems(items);
        return;
    }
    if (m_gathered.isEmpty())
        m_gathered = items; // shared with the caller's list, not copied item by item
    else
        m_gathered += items;
}

void ComboBoxList::beginAdding()
{
    m_gathering = true;
}

void ComboBoxList::endAdding()
{
    m_gathering = false;
    const QStringList items = std::exchange(m_gathered, {});
    // An empty list of the combo box's own model takes the texts as one light model over
    // them, instead of one item object per entry; the texts stay shared with their source.
    // A model the caller gave the combo box stays.
    if (m_combo->count() == 0 && !items.isEmpty() && m_combo->model()->parent() == m_combo) {
        m_combo->setModel(new QStringListModel(items, m_combo)); // the old model goes
        return;
    }
    m_combo->addItems(items);
}

} // namespace morvik
