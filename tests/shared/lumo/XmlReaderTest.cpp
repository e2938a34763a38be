#include "shared/lumo/XmlReader.h"

#include <gtest/gtest.h>

#include <string>

// The guarded XML reader refuses exactly the text that the framework's reader
// would mishandle, or could read otherwise than the guard does; everything
// its XML writer makes passes unchanged.
namespace
{
std::string nested (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

std::string repeated (const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

bool reads (const std::string& text, int maxDepth = lumo::kMaxDepth)
{
    return lumo::parseXml (text.data(), text.size(), maxDepth) != nullptr;
}
} // namespace

TEST (GuardedXmlReader, RefusesOnlyWhatItMustRefuse)
{
    const struct
    {
        const char* name;
        std::string text;
        bool readable;
    } cases[] = {
        { "plain document", "<?xml version=\"1.0\"?>\n<!-- c --><r a=\"1\" b='2'><c>text</c><d/></r>", true },
        { "text after the root is not read", "<r/>trailing & junk < x", true },
        { "no element", "just text", false },
        { "empty", "", false },

        // The parser recurses once per level: the limit counts levels with content.
        { "nesting at the limit", nested (lumo::kMaxDepth), true },
        { "nesting one beyond the limit", nested (lumo::kMaxDepth + 1), false },
        { "nesting 40,000 deep", nested (40000), false },
        { "self-closed element below the limit", repeated ("<a>", lumo::kMaxDepth) + "<a/>" + repeated ("</a>", lumo::kMaxDepth), true },
        { "many elements side by side", "<r>" + repeated ("<v n=\"1\"/>", 40000) + "</r>", true },
        { "closing tags hidden in an attribute", "<r>" + repeated ("<a x=\"</a></a>\">", 200) + "</r>", false },
        { "closing tags hidden in a comment", "<r>" + repeated ("<a><!-- </a></a> -->", 200) + "</r>", false },
        { "closing tags hidden in CDATA", "<r>" + repeated ("<a><![CDATA[</a></a>]]>", 200) + "</r>", false },

        // A processing instruction followed by text loops the parser.
        { "processing instruction before text", "<r><?x?>text</r>", false },
        { "processing instruction before the root", "<?x?><r/>", true },
        { "document type declaration", "<!DOCTYPE r SYSTEM \"/dev/zero\"><r a=\"&e;\"/>", false },

        // The entity reader skips an unknown entity to the next ";", across
        // quotes and tags, and reads past the end of a cut "&#x".
        { "the five predefined entities, any case", "<r a=\"&lt;&gt;&amp;&quot;&apos;&AMP;\">&lt;&Gt;</r>", true },
        { "character references", "<r a=\"&#65;&#x42;&#X1F3A4;&#1114111;\"/>", true },
        { "unknown entity", "<r a=\"&e;\"/>", false },
        { "entity without its semicolon", "<r a=\"&lt\"/>", false },
        { "unknown entity hiding a closing tag", "<r><a x=\"&e\" y=\";\"></a></r>", false },
        { "cut hex reference at the end", "<r a=\"&#x", false },
        { "reference to zero", "<r a=\"&#0;\"/>", false },
        { "reference to a surrogate", "<r a=\"&#xD800;\"/>", false },
        { "reference beyond U+10FFFF", "<r a=\"&#x110000;\"/>", false },
        { "reference with too many digits", "<r a=\"&#0000000000065;\"/>", false },
        { "reference without digits", "<r a=\"&#;\"/>", false },

        // Names are ASCII: the framework ends a non-ASCII one by the C
        // library's locale.
        { "non-ASCII element name", "<r><\xC3\xA9/></r>", false },
        { "non-ASCII attribute name", "<r \xC3\xA9=\"1\"/>", false },
        { "non-ASCII text and values", "<r a=\"\xE5\xA3\xB0\">\xF0\x9F\x8E\xA4</r>", true },
        { "space before the name", "< r/>", false },
        { "attribute without a value", "<r a/>", false },
        { "attribute without quotes", "<r a=1/>", false },

        // Cut short: the framework reads on past where the guard can follow.
        { "cut inside a start tag", "<r a=\"1\"", false },
        { "cut inside a closing tag", "<r></r", false },
        { "cut inside a comment", "<r><!-- </r>", false },
        { "cut inside CDATA", "<r><![CDATA[</r>", false },
        { "cut inside text", "<r>text", false },

        { "well-formed UTF-8 only", "<r a=\"\xE3\"/>", false },
        { "repeated attribute", "<r a=\"1\" b=\"2\" a=\"3\"/>", false },
        { "text ends at a zero byte", std::string ("<r/>\0<<<", 8), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (reads (c.text), c.readable);
    }
}

TEST (GuardedXmlReader, TakesAnyNestingLimit)
{
    EXPECT_TRUE (reads (nested (3), 3));
    EXPECT_FALSE (reads (nested (4), 3));
    EXPECT_TRUE (reads ("<r><a><b/></a></r>", 2));
}

// What the framework's writer makes of a tree passes unchanged, in both its
// layouts.
TEST (GuardedXmlReader, ReadsWhatTheWriterWrites)
{
    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", "odd \"chars\" <&> '\x01\t\n\r' \xE5\xA3\xB0");
    value->addTextElement (" text <with> & \"marks\"\n ");
    auto* deep = root.createNewChildElement ("a");
    for (int level = 2; level < lumo::kMaxDepth; ++level)
        deep = deep->createNewChildElement ("a");
    deep->setAttribute ("x", 1);

    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        const auto parsed = lumo::parseXml (root.toString (format));
        ASSERT_NE (parsed, nullptr);
        EXPECT_TRUE (parsed->isEquivalentTo (&root, false));
    }
}
