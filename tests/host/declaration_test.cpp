/*
 * Checks how declaration text is parsed, by flattening each parsed declaration into one compact
 * string and comparing it with the string expected. Since shape() alone reads the parsed
 * structure, a field it does not print goes unchecked here. Malformed text must throw
 * DeclarationError, and enum fields are compared directly as pairs of name and value.
 */
#include <gtest/gtest.h>

#include "host/records.h"

using jbhost::DeclarationError;
using jbhost::DefaultValue;
using jbhost::parseDeclaration;
using jbhost::parseEnumField;

// One line per parameter: "name:type[]*=default" where [] marks an array,
// * byref, ! assigns; the default is shown as kind and value.
std::string shape(const jbhost::Declaration &d) {
    std::string out = d.name + "(";
    for (size_t i = 0; i < d.params.size(); ++i) {
        const jbhost::Param &p = d.params[i];
        // The marks come in a fixed order after the type, so expected strings must keep it:
        // "items() as Variant" reads "items:Variant[]".
        out += (i ? ", " : "") + p.name + ":" + p.type + (p.array ? "[]" : "") +
               (p.byRef ? "*" : "") + (p.assigns ? "!" : "");
        // Having no default differs from having an empty one: the first adds nothing, while = ""
        // adds "=s<>".
        if (p.defaultValue) {
            const DefaultValue &v = *p.defaultValue;
            // The letter before a value keeps kinds apart that would otherwise read alike, such as
            // a string and a name with the same text.
            switch (v.kind) {
                case DefaultValue::Kind::Boolean:
                    out += v.boolean ? "=true" : "=false";
                    break;
                case DefaultValue::Kind::Integer:
                    out += "=i" + std::to_string(v.integer);
                    break;
                case DefaultValue::Kind::Real:
                    // std::to_string writes six decimals, so -0.5 reads "r-0.500000" and 1e3 reads
                    // "r1000.000000"; smaller differences would not show.
                    out += "=r" + std::to_string(v.real);
                    break;
                case DefaultValue::Kind::Nil:
                    out += "=nil";
                    break;
                case DefaultValue::Kind::String:
                    out += "=s<" + v.text + ">";
                    break;
                case DefaultValue::Kind::Name:
                    out += "=n<" + v.text + ">";
                    break;
            }
        }
    }
    out += ")";
    // An empty result type stands for no result, so "Reset" ends at "Reset()" and resultArray is
    // not looked at.
    if (!d.resultType.empty()) out += " " + d.resultType + (d.resultArray ? "[]" : "");
    return out;
}

TEST(Declaration, ParsesXojoForms) {
    struct Case {
        // This member does not hide the function shape() in the loop below, as its name is scoped
        // to Case.
        const char *text, *shape;
    } cases[] = {
        {"Clone(deepClone as Boolean) as JSONPrimitive", "Clone(deepClone:Boolean) JSONPrimitive"},
        {"FromNil() as JSONPrimitive", "FromNil() JSONPrimitive"},
        {"Count as Integer", "Count() Integer"},
        {"Reset", "Reset()"},
        {"Operator_Subscript(index as Integer, ASSIGNS value As JSONPrimitive)",
         "Operator_Subscript(index:Integer, value:JSONPrimitive!)"},
        {"Fill(items() as Variant, ByRef n as Int32, byval x as Double)",
         "Fill(items:Variant[], n:Int32*, x:Double)"},
        {"Values() as Variant()", "Values() Variant[]"},
        {"Keys(list as String()) as String()", "Keys(list:String[]) String[]"},
        {"Of(t as BrindlexJSON.JSONPrimitive.NodeTypeEnum) as BrindlexJSON.JSONPrimitive",
         "Of(t:BrindlexJSON.JSONPrimitive.NodeTypeEnum) BrindlexJSON.JSONPrimitive"},
        {"Sum(a as Integer, b as Integer = 10, c as Double = -0.5, h as Integer = &hFF)",
         "Sum(a:Integer, b:Integer=i10, c:Double=r-0.500000, h:Integer=i255)"},
        {"F(s as String = \"say \"\"hi\"\"\", t as String = \"\")",
         "F(s:String=s<say \"hi\">, t:String=s<>)"},
        {"F(a as Boolean = TRUE, b as Boolean = false, o as Object = Nil, n as Integer = -3)",
         "F(a:Boolean=true, b:Boolean=false, o:Object=nil, n:Integer=i-3)"},
        {"F(k as NodeTypeEnum = JSONPrimitive.NodeTypeEnum.Null, e as Double = 1e3)",
         "F(k:NodeTypeEnum=n<JSONPrimitive.NodeTypeEnum.Null>, e:Double=r1000.000000)"},
        {"WalkJSONArrayDelegate(item as JSONPrimitive, index as Integer) as Boolean",
         "WalkJSONArrayDelegate(item:JSONPrimitive, index:Integer) Boolean"},
        {"  Function  Spaced ( x  AS  Integer )  AS  String ", "Spaced(x:Integer) String"},
        {"Sub Run()", "Run()"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shape(parseDeclaration(c.text)), c.shape);
    }
}

// Among the rules held here: an assigns parameter comes last and takes no default, "as" cannot
// name a parameter, a minus needs a number after it, and nothing may follow the result type.
TEST(Declaration, RejectsMalformedText) {
    for (const char *text : {
             "",
             "(x as Integer)",
             "F(x Integer)",
             "F(x as)",
             "F(x as Integer",
             "F() as",
             "F(x as Integer = )",
             "F(s as String = \"open)",
             "F() as Integer extra",
             "F(assigns v as Integer, x as Integer)",
             "F(x as Integer, assigns v as Integer = 1)",
             "F(as as Integer)",
             "F(x as Integer = -\"a\")",
             "F(x as Integer = &z1)",
         }) {
        SCOPED_TRACE(text);
        // Another exception type fails the test just as no exception does.
        EXPECT_THROW(parseDeclaration(text), DeclarationError);
    }
}

TEST(Declaration, EnumFields) {
    // The explicit types make the pair hold std::string and int64_t; bare literals would give
    // const char* and int.
    EXPECT_EQ(parseEnumField("Null = 0"), std::make_pair(std::string("Null"), int64_t(0)));
    EXPECT_EQ(parseEnumField("Big=&h10"), std::make_pair(std::string("Big"), int64_t(16)));
    EXPECT_EQ(parseEnumField(" Neg = -3 "), std::make_pair(std::string("Neg"), int64_t(-3)));
    // A field needs a name and exactly one integer: "X = 1 2" has text left over and "X = 1.5" is
    // not whole.
    for (const char *bad : {"NoValue", "X = abc", "= 1", "X = 1 2", "X = 1.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseEnumField(bad), DeclarationError);
    }
}
