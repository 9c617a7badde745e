// The display panel's HTML from the server: every colour is opaque, every size within bounds, every
// picture an http(s) address or one under the chat server, whatever the markup.
#include "fuzz_text.h"

#include "core/chat/html_content.h"

using namespace html_content;

namespace {

const QString kBase = QStringLiteral("http://chat.example");

void checkSpan(const TextSpan &span)
{
    FUZZ_CHECK((span.color & 0xFF000000u) == 0xFF000000u);
    FUZZ_CHECK(span.size >= 0 && span.size <= kMaxSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString html = utf8Text(data, size);
    for (const Block &block : buildHtmlContent(html, kBase)) {
        if (block.kind == Block::Kind::Image) {
            FUZZ_CHECK(!block.imageUrl.isEmpty());
            FUZZ_CHECK(block.imageUrl.startsWith(QLatin1String("http")));
            continue;
        }
        checkSpan(block.span);
    }
    checkSpan(parseInlineSpans(html, std::nullopt));
    checkSpan(parseInlineSpans(html, 13));
    if (const std::optional<quint32> color = parseColor(html))
        FUZZ_CHECK((*color & 0xFF000000u) == 0xFF000000u);
    if (const std::optional<quint32> color = parseColorValue(html))
        FUZZ_CHECK((*color & 0xFF000000u) == 0xFF000000u);
    const QString plain = stripTags(html);
    FUZZ_CHECK(plain == plain.trimmed());
    return 0;
}
