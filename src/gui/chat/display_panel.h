#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

// The right-hand panel of the chat window: the server's display content on a white card, read through
// the small HTML subset of html_content. Text is selectable and shown as plain text in the subset's
// styles, whatever markup the server sends; pictures come through CsNetworkImage. Empty content
// shows the bare panel.
class DisplayPanel : public QWidget
{
    Q_OBJECT
public:
    // chatBaseUrl goes before an image address that does not start with "http".
    explicit DisplayPanel(QString chatBaseUrl, QWidget *parent = nullptr);

    // Builds the card for `html`; the content already shown is left as it is, with the user's selection.
    void setContent(const QString &html);
    const QString &content() const { return _content; }
    // The card, or null while the content is empty.
    QWidget *card() const { return _card; }

private:
    void _buildCard();

    QString _chatBaseUrl;
    QString _content;
    bool _built = false;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_column = nullptr;
    QWidget *_card = nullptr;
};
