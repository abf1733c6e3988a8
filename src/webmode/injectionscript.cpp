#include "webmode/injectionscript.h"

namespace {

// The page-side function. It returns whether it found a field. A field counts when the user could
// type into it: a text input (an <input> whose type is missing or unknown is one too), a textarea,
// or a content-editable element (contenteditable="", "true" or "plaintext-only"), and not when it
// is read-only or disabled, however visible. Fields are filled through the native value setter and
// announced with an `input` event, because script frameworks keep their own copy of a field's
// value and ignore a bare assignment. Content-editable fields take the text through innerText,
// never as markup, so a captured "<img onerror=...>" stays text. Those fields have no
// setSelectionRange, so the caret is placed with a collapsed range instead.
const QLatin1String definition(R"JS(function focusFirstVisibleElement(content) {
        const elements = document.querySelectorAll('input, textarea, [contenteditable]');
        for (const el of elements) {
            const tag = el.tagName.toLowerCase();
            const isField = tag === 'input' || tag === 'textarea';
            if (isField) {
                if (tag === 'input' && el.type !== 'text')
                    continue;
                if (el.readOnly || el.disabled || el.matches(':disabled'))
                    continue;
            } else if (!el.isContentEditable) {
                continue;
            }
            const style = window.getComputedStyle(el);
            const visible = style.display !== 'none' && style.visibility !== 'hidden' &&
                el.offsetWidth > 0 && el.offsetHeight > 0;
            if (!visible)
                continue;
            if (content != undefined) {
                if (isField) {
                    const prototype = tag === 'input' ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
                    Object.getOwnPropertyDescriptor(prototype, 'value').set.call(el, content);
                } else {
                    el.innerText = content;
                }
                el.dispatchEvent(new Event('input', { bubbles: true }));
            }
            el.focus();
            if (typeof el.setSelectionRange === 'function') {
                el.setSelectionRange(0, 0);
            } else {
                const range = document.createRange();
                range.setStart(el, 0);
                range.collapse(true);
                const selection = window.getSelection();
                selection.removeAllRanges();
                selection.addRange(range);
            }
            return true;
        }
        return false;
    })JS");

} // namespace

QString javascriptStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString injectionScript(const std::optional<QString>& text)
{
    const QString argument = text ? javascriptStringLiteral(injectionSeparator + *text) : QString();
    return QStringLiteral("(function () {\n    'use strict';\n    ") + definition +
           QStringLiteral("\n    try {\n        if (!focusFirstVisibleElement(") + argument +
           QStringLiteral(
               "))\n            return 'error: no text field found on the page';\n        return 'ok';\n    } "
               "catch (error) {\n        return 'error: ' + error;\n    }\n})();");
}
