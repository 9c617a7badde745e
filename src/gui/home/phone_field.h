#pragma once

class QLineEdit;
class TextFieldController;

// Keeps a phone number field and its controller in step both ways, with the phone rules
// (PhoneNumberFormatter) applied to every edit the user makes.
void bindPhoneField(QLineEdit *field, TextFieldController &controller);
