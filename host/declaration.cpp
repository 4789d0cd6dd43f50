// Parser for member, delegate and enumeration declarations in Xojo syntax.
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "host/records.h"
#include "host/text.h"

namespace jbhost {
namespace {

// Turns the text of one declaration into a Declaration, or the text of one enumeration field into
// a name and a number. Lexer cuts the text into tokens and holds one token of lookahead, and the
// parse functions descend from parseDeclaration through parseParam to names, types and defaults.
// They share one Lexer by reference, so each has to stop at the first token that is not its own. A
// mismatch goes to Lexer::fail, which throws with the whole source text in the message, so a
// caller never gets a half-filled result.
struct Token {
    enum class Kind { End, Name, Number, String, Punct } kind = Kind::End;
    std::string text;
};

// Holds a view of the source, so the text must outlive the lexer. A copy carries its own position
// and token, which lets parseDeclaration try ahead without losing its place.
class Lexer {
  public:
    explicit Lexer(std::string_view src) : src_(src) { advance(); }

    const Token &peek() const { return tok_; }
    Token take() {
        Token t = tok_;
        advance();
        return t;
    }
    // Reading text[0] needs no length check, since advance gives a Punct token exactly one
    // character.
    bool isPunct(char c) const { return tok_.kind == Token::Kind::Punct && tok_.text[0] == c; }
    bool isWord(std::string_view w) const {
        return tok_.kind == Token::Kind::Name && equalsNoCase(tok_.text, w);
    }
    bool accept(char c) {
        if (!isPunct(c)) return false;
        advance();
        return true;
    }
    bool acceptWord(std::string_view w) {
        if (!isWord(w)) return false;
        advance();
        return true;
    }
    [[noreturn]] void fail(const std::string &why) const {
        throw DeclarationError("bad declaration \"" + std::string(src_) + "\": " + why);
    }
    void expect(char c) {
        if (!accept(c)) fail(std::string("expected '") + c + "'" + near());
    }
    std::string near() const {
        return tok_.kind == Token::Kind::End ? " at end" : " near '" + tok_.text + "'";
    }

  private:
    void advance() {
        while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_]))) ++pos_;
        // The default token is End, so at the end of the source further calls keep giving End.
        tok_ = Token{};
        if (pos_ >= src_.size()) return;
        char c = src_[pos_];
        size_t start = pos_;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (pos_ < src_.size() &&
                   (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_'))
                ++pos_;
            tok_ = {Token::Kind::Name, std::string(src_.substr(start, pos_ - start))};
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '&' ||
                   (c == '.' && pos_ + 1 < src_.size() &&
                    std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
            // The first character is taken unchecked, so src_[pos_ - 1] below lies inside the
            // token. The scan is loose on purpose of later checks: "1e-5" is one token, and so is
            // "12abc", which parseInteger then rejects at the 'a'.
            ++pos_;
            while (pos_ < src_.size() &&
                   (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '.' ||
                    ((src_[pos_] == '-' || src_[pos_] == '+') &&
                     (src_[pos_ - 1] == 'e' || src_[pos_ - 1] == 'E'))))
                ++pos_;
            tok_ = {Token::Kind::Number, std::string(src_.substr(start, pos_ - start))};
        } else if (c == '"') {
            std::string text;
            ++pos_;
            for (;;) {
                if (pos_ >= src_.size()) fail("unterminated string");
                if (src_[pos_] == '"') {
                    // "" inside a literal is one quote
                    if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '"') {
                        text += '"';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                text += src_[pos_++];
            }
            tok_ = {Token::Kind::String, std::move(text)};
        } else {
            // A character with no meaning in the grammar still becomes a token here; the parser
            // rejects it where it stands.
            ++pos_;
            tok_ = {Token::Kind::Punct, std::string(1, c)};
        }
    }

    std::string_view src_;
    size_t pos_ = 0;
    Token tok_;
};

// These words are refused by parseName. "Sub", "Function" and "True" are not among them, so they
// can serve as names.
bool isKeyword(std::string_view w) {
    for (auto k : {"as", "assigns", "byref", "byval", "paramarray", "optional", "extends"})
        if (equalsNoCase(w, k)) return true;
    return false;
}

std::string parseName(Lexer &lx, const char *what) {
    if (lx.peek().kind != Token::Kind::Name || isKeyword(lx.peek().text))
        lx.fail(std::string("expected ") + what + lx.near());
    return lx.take().text;
}

// Dotted: `BrindlexJSON.JSONPrimitive`, `JSONPrimitive.NodeTypeEnum`.
std::string parseDotted(Lexer &lx, const char *what) {
    std::string name = parseName(lx, what);
    while (lx.accept('.')) name += "." + parseName(lx, what);
    return name;
}

// Once the '(' is taken there is no way back: "()" gives true, while a size inside, as in "(5)",
// is an error.
bool parseArraySuffix(Lexer &lx) {
    if (!lx.accept('(')) return false;
    lx.expect(')');
    return true;
}

// Reads the digits as unsigned 64-bit, so &hFFFFFFFFFFFFFFFF is accepted and comes out as -1. More
// than 64 bits, or a leftover character, is a failure.
int64_t parseInteger(Lexer &lx, const std::string &text, bool negative) {
    int base = 10;
    std::string_view digits = text;
    // A bare "&h" is too short for this branch; it stays in base 10 and fails at the '&'.
    if (text.size() > 2 && text[0] == '&') {
        char b = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
        base = b == 'h' ? 16 : b == 'o' ? 8 : b == 'b' ? 2 : 0;
        digits.remove_prefix(2);
    }
    // This must come before from_chars, which requires a base from 2 to 36.
    if (base == 0) lx.fail("bad number '" + text + "'");
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec != std::errc{} || end != digits.data() + digits.size())
        lx.fail("bad number '" + text + "'");
    // Negating while still unsigned avoids signed overflow: for -9223372036854775808 the digits
    // alone would not fit int64_t.
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

DefaultValue parseDefault(Lexer &lx) {
    DefaultValue d;
    bool negative = false;
    if (lx.accept('-'))
        negative = true;
    else
        lx.accept('+');
    // This refers to the lexer's own token, so it changes once a token is taken. The tests below
    // can go on using it because a failed acceptWord takes nothing.
    const Token &t = lx.peek();
    if (t.kind == Token::Kind::Number) {
        std::string text = lx.take().text;
        // The '&' test comes first because E is a hexadecimal digit: &hFE is an integer, 1E3 a
        // real.
        bool real = text[0] != '&' && text.find_first_of(".eE") != std::string::npos;
        if (real) {
            char *end = nullptr;
            double v = std::strtod(text.c_str(), &end);
            // "1.2.3" arrives as one token; strtod stops at the second dot, and the leftover is
            // caught here.
            if (*end != '\0') lx.fail("bad number '" + text + "'");
            d.kind = DefaultValue::Kind::Real;
            d.real = negative ? -v : v;
        } else {
            d.kind = DefaultValue::Kind::Integer;
            d.integer = parseInteger(lx, text, negative);
        }
        return d;
    }
    if (negative) lx.fail("expected a number after '-'");
    if (t.kind == Token::Kind::String) {
        d.kind = DefaultValue::Kind::String;
        d.text = lx.take().text;
    } else if (lx.acceptWord("true") || lx.isWord("false")) {
        d.kind = DefaultValue::Kind::Boolean;
        d.boolean = !lx.acceptWord("false");
    } else if (lx.acceptWord("nil")) {
        d.kind = DefaultValue::Kind::Nil;
    } else if (t.kind == Token::Kind::Name) {
        d.kind = DefaultValue::Kind::Name;
        d.text = parseDotted(lx, "a default value");
    } else {
        lx.fail("expected a default value" + lx.near());
    }
    return d;
}

Param parseParam(Lexer &lx) {
    Param p;
    // Modifiers may come in any order and repeat, the last of byref and byval winning. "optional"
    // is taken but leaves no mark in the Param.
    for (;;) {
        if (lx.acceptWord("byref"))
            p.byRef = true;
        else if (lx.acceptWord("byval"))
            p.byRef = false;
        else if (lx.acceptWord("assigns"))
            p.assigns = true;
        else if (lx.acceptWord("paramarray"))
            p.paramArray = p.array = true;
        else if (lx.acceptWord("optional"))
            continue;
        else
            break;
    }
    p.name = parseName(lx, "a parameter name");
    // The array suffix may follow the name or the type: "a() As Integer" and "a As Integer()" give
    // the same Param.
    if (parseArraySuffix(lx)) p.array = true;
    if (!lx.acceptWord("as")) lx.fail("expected 'as' after parameter '" + p.name + "'");
    p.type = parseDotted(lx, "a parameter type");
    if (parseArraySuffix(lx)) p.array = true;
    if (lx.accept('=')) p.defaultValue = parseDefault(lx);
    return p;
}

}  // namespace

Declaration parseDeclaration(std::string_view text) {
    Lexer lx(text);
    Declaration d;
    // Optional leading Sub/Function, as some declarations carry it.
    if ((lx.isWord("sub") || lx.isWord("function"))) {
        // The word is dropped only if a name follows, tried on a copy of the lexer. "Sub Foo()"
        // declares Foo, while "Sub(x As Integer)" declares a method named Sub.
        Lexer probe = lx;
        probe.take();
        if (probe.peek().kind == Token::Kind::Name) lx = probe;
    }
    d.name = parseName(lx, "a name");
    if (lx.accept('(')) {
        if (!lx.accept(')')) {
            do {
                d.params.push_back(parseParam(lx));
            } while (lx.accept(','));
            lx.expect(')');
        }
    }
    if (lx.acceptWord("as")) {
        d.resultType = parseDotted(lx, "a result type");
        d.resultArray = parseArraySuffix(lx);
    }
    if (lx.peek().kind != Token::Kind::End) lx.fail("unexpected" + lx.near());
    // These checks wait for the whole list, since which parameter is last is not known while
    // parsing one.
    for (size_t i = 0; i < d.params.size(); ++i) {
        if (d.params[i].assigns && i + 1 != d.params.size())
            lx.fail("'assigns' must mark the last parameter");
        if (d.params[i].paramArray && i + 1 != d.params.size())
            lx.fail("'paramarray' must mark the last parameter");
    }
    if (d.hasAssigns() && d.params.back().defaultValue)
        lx.fail("an 'assigns' parameter takes no default");
    return d;
}

std::pair<std::string, int64_t> parseEnumField(std::string_view text) {
    Lexer lx(text);
    std::string name = parseName(lx, "a field name");
    if (!lx.accept('=')) lx.fail("expected '=' after the field name");
    bool negative = lx.accept('-');
    if (lx.peek().kind != Token::Kind::Number) lx.fail("expected an integer value" + lx.near());
    std::string num = lx.take().text;
    int64_t v = parseInteger(lx, num, negative);
    if (lx.peek().kind != Token::Kind::End) lx.fail("unexpected" + lx.near());
    return {name, v};
}

}  // namespace jbhost
