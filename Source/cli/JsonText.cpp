#include "cli/JsonText.h"

#include <charconv>
#include <cstdio>

namespace varnel::cli
{

std::string jsonNumber(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            }
            else
            {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

const JsonValue* JsonValue::member(const std::string& name) const
{
    if (kind != Kind::Object)
        return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

namespace
{

class Reader
{
public:
    explicit Reader(std::string_view source) : text(source) {}

    bool document(JsonValue& out, std::string& error)
    {
        if (!value(out, 0))
        {
            error = problem + " at byte " + std::to_string(pos);
            return false;
        }
        space();
        if (pos != text.size())
        {
            error = "unexpected text after the JSON value at byte " + std::to_string(pos);
            return false;
        }
        return true;
    }

private:
    std::string_view text;
    std::size_t pos = 0;
    std::string problem;

    bool failWith(const char* message)
    {
        problem = message;
        return false;
    }

    void space()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    bool literal(std::string_view word)
    {
        if (text.substr(pos, word.size()) != word)
            return failWith("invalid literal");
        pos += word.size();
        return true;
    }

    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code < 0x800)
        {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool hex4(unsigned& code)
    {
        if (pos + 4 > text.size())
            return failWith("short \\u escape");
        const auto result = std::from_chars(text.data() + pos, text.data() + pos + 4, code, 16);
        if (result.ptr != text.data() + pos + 4)
            return failWith("bad \\u escape");
        pos += 4;
        return true;
    }

    bool string(std::string& out)
    {
        ++pos; // opening quote
        while (pos < text.size())
        {
            const char c = text[pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return failWith("control character in string");
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (pos >= text.size())
                break;
            const char e = text[pos++];
            switch (e)
            {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
            {
                unsigned code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00 && text.substr(pos, 2) == "\\u")
                {
                    pos += 2;
                    unsigned low = 0;
                    if (!hex4(low))
                        return false;
                    if (low >= 0xDC00 && low < 0xE000)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return failWith("bad escape");
            }
        }
        return failWith("unterminated string");
    }

    bool value(JsonValue& out, int depth)
    {
        if (depth > 64)
            return failWith("nested too deeply");
        space();
        if (pos >= text.size())
            return failWith("unexpected end");
        const char c = text[pos];
        if (c == '{')
        {
            out.kind = JsonValue::Kind::Object;
            ++pos;
            space();
            if (pos < text.size() && text[pos] == '}')
            {
                ++pos;
                return true;
            }
            for (;;)
            {
                space();
                if (pos >= text.size() || text[pos] != '"')
                    return failWith("expected a member name");
                std::string name;
                if (!string(name))
                    return false;
                space();
                if (pos >= text.size() || text[pos] != ':')
                    return failWith("expected ':'");
                ++pos;
                JsonValue member;
                if (!value(member, depth + 1))
                    return false;
                out.object[name] = std::move(member);
                space();
                if (pos < text.size() && text[pos] == ',')
                {
                    ++pos;
                    continue;
                }
                if (pos < text.size() && text[pos] == '}')
                {
                    ++pos;
                    return true;
                }
                return failWith("expected ',' or '}'");
            }
        }
        if (c == '[')
        {
            out.kind = JsonValue::Kind::Array;
            ++pos;
            space();
            if (pos < text.size() && text[pos] == ']')
            {
                ++pos;
                return true;
            }
            for (;;)
            {
                JsonValue item;
                if (!value(item, depth + 1))
                    return false;
                out.array.push_back(std::move(item));
                space();
                if (pos < text.size() && text[pos] == ',')
                {
                    ++pos;
                    continue;
                }
                if (pos < text.size() && text[pos] == ']')
                {
                    ++pos;
                    return true;
                }
                return failWith("expected ',' or ']'");
            }
        }
        if (c == '"')
        {
            out.kind = JsonValue::Kind::String;
            return string(out.string);
        }
        if (c == 't' || c == 'f')
        {
            out.kind = JsonValue::Kind::Bool;
            out.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n')
            return literal("null");
        std::size_t start = pos;
        if (text[pos] == '-')
            ++pos;
        const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), out.number);
        if (result.ec != std::errc() || result.ptr == text.data() + pos)
        {
            pos = start;
            return failWith("expected a value");
        }
        pos = static_cast<std::size_t>(result.ptr - text.data());
        if (text[start] == '-')
            out.number = -out.number;
        out.kind = JsonValue::Kind::Number;
        return true;
    }
};

} // namespace

std::optional<JsonValue> parseJson(std::string_view text, std::string& error)
{
    JsonValue value;
    Reader reader(text);
    if (!reader.document(value, error))
        return std::nullopt;
    return value;
}

} // namespace varnel::cli
