#include "ComboBoxList.h"

#include <QComboBox>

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

void ComboBoxList::beginAdding()
{
    m_gathering = true;
}

void ComboBoxList::endAdding()
{
    m_gathering = false;
    const QStringList items = std::exchange(m_gathered, {});
    m_combo->addItems(items);
}

} // namespace morvik
