/*
 * Creates the slot drop-down named "cbbModele" whose item index equals the zero-based template
 * slot, so item "1" is slot 0.
 */
#include "mail/mail_template_slots.h"

#include <QComboBox>

#include "mail/mail_templates.h"

namespace estampo {

QComboBox* NewTemplateSlotList(QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName("cbbModele");
  for (int slot = 0; slot < kMailTemplateSlots; ++slot) list->addItem(QString::number(slot + 1));
  list->setCurrentIndex(0);
  return list;
}

}  // namespace estampo
