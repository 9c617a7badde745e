// How a long conversation behaves: building 1,000 messages, scrolling through them a page at a time and
// appending one more, against the 16.7 ms of a 60 Hz frame and against a 10-message conversation.
#include "gui/chat/message_canvas.h"
#include "gui/chat/message_list.h"
#include "gui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QScrollBar>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

constexpr double kFrameMs = 1000.0 / 60;

// Content follows from the index alone, so every run measures the same conversation. Each block of
// 50 holds one file (index 7), one image (index 21) and 48 texts, and a text carries i % 7 links:
// number 10 gets three, ending in 100, 101 and 102. The link count varies the text lengths, and so
// the layout work per message.
CsMessage messageNumber(int i)
{
    const QDateTime at = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(i * 97);
    QJsonObject json{{"id", i + 1}, {"sender_type", i % 3 ? "user" : "service"},
                     {"created_at", at.toString(Qt::ISODate)}};
    if (i % 50 == 7) {
        json.insert("content_type", "file");
        json.insert("content", QStringLiteral("/files/%1/安装包-%1.zip").arg(i));
    } else if (i % 50 == 21) {
        json.insert("content_type", "image");
        json.insert("content", QStringLiteral("/uploads/%1.png").arg(i));
    } else {
        QString text = QStringLiteral("第%1条：您好，请问有什么可以帮您？").arg(i);
        for (int k = 0; k < i % 7; ++k)
            text += QStringLiteral(" 详情见 https://help.example/article/%1?from=chat 。").arg(i * 10 + k);
        json.insert("content", text);
    }
    return CsMessage::fromJson(json);
}

QList<CsMessage> conversation(int size)
{
    QList<CsMessage> messages;
    for (int i = 0; i < size; ++i)
        messages.append(messageNumber(i));
    return messages;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count yields the upper of the
// two middle values: for 30 samples, index 15, the 16th smallest. The vector must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures
{
    double buildMs = 0;
    double medianFrameMs = 0;
    double worstFrameMs = 0;
    double medianAppendMs = 0;
};

Figures measure(int size)
{
    QWidget window;
    window.resize(850, 620);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *list = new MessageList(QStringLiteral("http://127.0.0.1:1"), &window);
    layout->addWidget(list);
    window.show();
    // Lets the window's first show and layout happen before any timer starts.
    QApplication::processEvents();

    Figures figures;
    QList<CsMessage> messages = conversation(size);
    QElapsedTimer timer;
    timer.start();
    list->setConversation(false, messages);
    // Events posted by setConversation() are handled inside the timed span, so work it defers to
    // them counts towards the build.
    QApplication::processEvents();
    figures.buildMs = timer.nsecsElapsed() / 1e6;

    MessageCanvas *canvas = list->canvas();
    QScrollBar *bar = canvas->verticalScrollBar();
    std::vector<double> frames;
    // Steps a quarter of a page, so successive frames overlap as in real scrolling. The maximum is
    // read again on each pass, so the loop follows a range that changes on the way.
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep() / 4) {
        timer.restart();
        bar->setValue(value);
        // repaint() paints at once, where update() would only schedule it, so the painting falls
        // inside the sample.
        canvas->viewport()->repaint();
        QApplication::processEvents();
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    figures.medianFrameMs = median(frames);
    figures.worstFrameMs = *std::max_element(frames.begin(), frames.end());

    std::vector<double> appends;
    for (int i = 0; i < 30; ++i) {
        // Numbering goes on from the end of the conversation, and the message is built before the
        // clock restarts. The list keeps growing: the small run goes from 10 to 40 messages.
        messages.append(messageNumber(size + i));
        timer.restart();
        list->setConversation(false, messages);
        bar->setValue(bar->maximum());
        canvas->viewport()->repaint();
        appends.push_back(timer.nsecsElapsed() / 1e6);
    }
    figures.medianAppendMs = median(appends);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    theme::apply(app);
    measure(50);  // fonts and glyph caches warm
    const Figures small = measure(10);
    const Figures large = measure(1000);
    QTextStream out(stdout);
    out << Qt::fixed << qSetRealNumberPrecision(2);
    out << "conversation of 1000 messages (10 for comparison), ms\n";
    out << "  build:           " << large.buildMs << "  (" << small.buildMs << ")\n";
    out << "  scroll frame:    median " << large.medianFrameMs << ", worst " << large.worstFrameMs << "  (median "
        << small.medianFrameMs << ")\n";
    out << "  append one:      median " << large.medianAppendMs << "  (" << small.medianAppendMs << ")\n";
    out << "ratios\n";
    // A ratio near 1 means the cost hardly depends on the conversation's length.
    out << "  scroll frame 1000 / 10 messages: " << large.medianFrameMs / small.medianFrameMs << "\n";
    out << "  append 1000 / 10 messages:       " << large.medianAppendMs / small.medianAppendMs << "\n";
    out << "  worst scroll frame / 60 Hz frame: " << large.worstFrameMs / kFrameMs << "\n";
    out << "  append / 60 Hz frame:             " << large.medianAppendMs / kFrameMs << "\n";
    return 0;
}
