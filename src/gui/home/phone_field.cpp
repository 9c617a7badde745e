/*
 * Couples a line edit with its controller through two connections that share one remembered
 * string, the last accepted text.
 */
#include "gui/home/phone_field.h"

#include "pages/home/phone_number_formatter.h"
#include "pages/text_field_controller.h"

#include <QLineEdit>
#include <QPointer>

#include <memory>

void bindPhoneField(QLineEdit *field, TextFieldController &controller)
{
    // What the field held before the edit: the rules keep a full number rather than a pasted tail.
    auto before = std::make_shared<QString>(controller.text());
    field->setText(controller.text());
    // textEdited fires only for the user's edits, so the setText calls here cannot start this
    // handler again.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [field, before, target = QPointer(&controller)](const QString &edited) {
                         const PhoneNumberFormatter result = PhoneNumberFormatter::apply(*before, edited);
                         if (field->text() != result.text)
                             field->setText(result.text);
                         // Must follow setText, which moves the caret to the end.
                         field->setCursorPosition(result.caret);
                         *before = result.text;
                         if (target)
                             target->setText(result.text);
                     });
    QObject::connect(&controller, &TextFieldController::textChanged, field, [field, before](const QString &text) {
        *before = text;
        // Skipping equal text keeps the caret in place when the user's own edit comes back from
        // the controller.
        if (field->text() != text)
            field->setText(text);
    });
}
