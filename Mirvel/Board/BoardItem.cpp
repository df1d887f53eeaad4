/*
 * Maps graphics items to board items by a cross-cast, which gives null for null or foreign items.
 */
#include "Mirvel/Board/BoardItem.h"

#include <QGraphicsItem>

namespace mirvel {

BoardItem* BoardItem::of(QGraphicsItem* item) { return dynamic_cast<BoardItem*>(item); }

BoardItem* BoardItem::owning(QGraphicsItem* item) { return item ? of(item->topLevelItem()) : nullptr; }

}  // namespace mirvel
