// Loaded by the program at its first notification sound; see attention_posix.cpp.
#include <QSoundEffect>
#include <QString>
#include <QUrl>

extern "C" Q_DECL_EXPORT void torvane_play_sound(const char16_t *path)
{
    // One effect for the life of the process: a new sound replaces the one still playing.
    static QSoundEffect *effect = new QSoundEffect;
    const QUrl source = QUrl::fromLocalFile(QString::fromUtf16(path));
    effect->stop();
    if (effect->source() != source)
        effect->setSource(source);
    effect->play();
}
