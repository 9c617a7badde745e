#pragma once

#include <QObject>
#include <QString>

// The text of an input field, owned by the page state so that logic reads and writes it without
// a widget; the field widget mirrors it both ways.
class TextFieldController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &text() const { return _text; }
    void setText(const QString &text)
    {
        if (text == _text)
            return;
        _text = text;
        emit textChanged(_text);
    }
    void clear() { setText(QString()); }

signals:
    void textChanged(const QString &text);

private:
    QString _text;
};
