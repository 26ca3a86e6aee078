// Conditions of selection by attributes: how terms are read from text and written
// back, which attributes a kind offers, how one record value compares with a term
// (numbers within the precision the record holds, NaN never) and the truth of a
// condition (AND binds tighter than OR).
#include <attributes/AttributeConditions.h>
#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>

#include <selection/Selection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace conditionstest {

const AttributePanelKind& faceKind() { return *attributes::conditionKind(POLYGON_MODE, false); }

std::vector<std::string> labelsOf(const AttributeCondition& terms)
{
    std::vector<std::string> labels;
    for (const AttributeTerm& term : terms) labels.push_back(term.label);
    return labels;
}

TEST(AttributeConditions, TermsSplitAtTheFirstOperatorOfThePreferredKind)
{
    struct Row
    {
        const char* text;
        bool valid;
        const char* label;
        AttributeTerm::Comparison comparison;
        const char* value;
    };
    const Row rows[] = {
        {"Name = roof", true, "Name", AttributeTerm::Equal, "roof"},
        {"Name == roof", true, "Name", AttributeTerm::Equal, "roof"},
        // The whole text before the operator is the label.
        {"Name=roof", true, "Name", AttributeTerm::Equal, "roof"},
        {"Name != a=b", true, "Name", AttributeTerm::NotEqual, "a=b"},
        {"Name <> a", true, "Name", AttributeTerm::NotEqual, "a"},
        {"Size > 2", true, "Size", AttributeTerm::Greater, "2"},
        {"Size < -2", true, "Size", AttributeTerm::Less, "-2"},
        // ">=" is no operator: "=" is found and the ">" stays with the label.
        {"Coordinate x >= 2", true, "Coordinate x >", AttributeTerm::Equal, "2"},
        {"Name =", false, "", AttributeTerm::Equal, ""},
        {"= roof", false, "", AttributeTerm::Equal, ""},
        {"Name", false, "", AttributeTerm::Equal, ""},
    };
    for (const Row& row : rows)
    {
        std::string label, value;
        AttributeTerm::Comparison comparison = AttributeTerm::Equal;
        ASSERT_EQ(attributes::parseTerm(row.text, label, comparison, value), row.valid) << row.text;
        if (!row.valid) continue;
        EXPECT_EQ(label, row.label) << row.text;
        EXPECT_EQ(comparison, row.comparison) << row.text;
        EXPECT_EQ(value, row.value) << row.text;
    }

    std::string head;
    AttributeTerm::LogicalOperator op = AttributeTerm::Or;
    EXPECT_EQ(attributes::splitCondition("A = 1 or B = 2 AND C = 3", head, op), "B = 2 AND C = 3");
    EXPECT_EQ(head, "A = 1");
    EXPECT_EQ(op, AttributeTerm::Or);
    // "And" in another spelling is part of the value.
    EXPECT_EQ(attributes::splitCondition("Name = Rock And Roll", head, op), "");
    EXPECT_EQ(head, "Name = Rock And Roll");
    EXPECT_EQ(op, AttributeTerm::And);
}

// Each type of attribute written and read back gives the same text; labels in any
// case, per-layer labels without a layer name layer 0; the first term joins nothing.
TEST(AttributeConditions, AConditionReadsBackToTheTextItIsWrittenAs)
{
    AttributeCondition terms;
    std::string error;
    ASSERT_TRUE(attributes::parseCondition("texture index = 3 AND draw mode != wireframe CLOSED or Name = roof top "
                                           "AND Hidden = TRUE OR Material Index > 0.25 AND Texture Index (layer 5) < 2",
                                           faceKind(), true, terms, error))
        << error;
    EXPECT_EQ(labelsOf(terms), (std::vector<std::string>{"Texture Index (layer 0)", "Draw Mode", "Name", "Hidden",
                                                         "Material Index", "Texture Index (layer 5)"}));
    const std::string written = attributes::conditionString(terms);
    EXPECT_EQ(written, "Texture Index (layer 0) = 3 AND Draw Mode != Wireframe Closed OR Name = roof top AND "
                       "Hidden = 1 OR Material Index > 0.25 AND Texture Index (layer 5) < 2");
    EXPECT_EQ(terms[0].logicalOperator, AttributeTerm::Or);
    EXPECT_EQ(terms[1].logicalOperator, AttributeTerm::And);
    EXPECT_EQ(terms[2].logicalOperator, AttributeTerm::Or);
    EXPECT_EQ(terms[5].layer, 5);
    AttributeCondition again;
    ASSERT_TRUE(attributes::parseCondition(written, faceKind(), true, again, error));
    EXPECT_EQ(attributes::conditionString(again), written);
}

// Read not strictly, a term that does not read is skipped with a warning, and a value
// that does not read ends the reading with the terms before.
TEST(AttributeConditions, ARememberedConditionKeepsTheTermsThatRead)
{
    AttributeCondition terms;
    std::string error;
    EXPECT_FALSE(attributes::parseCondition("Colour = red OR Hidden = 1 AND Hidden = maybe AND Name = x", faceKind(),
                                            false, terms, error));
    EXPECT_EQ(error, "Invalid value maybe for attribute Hidden");
    EXPECT_EQ(labelsOf(terms), (std::vector<std::string>{"Hidden"}));
    EXPECT_EQ(terms[0].logicalOperator, AttributeTerm::Or);
    EXPECT_TRUE(attributes::parseCondition("   ", faceKind(), true, terms, error));
    EXPECT_TRUE(terms.empty());
}

TEST(AttributeConditions, TheListOffersEveryRowOnceAndPerLayerRowsPerLayer)
{
    std::vector<std::string> labels;
    for (const ConditionAttribute& a : attributes::conditionAttributes(faceKind())) labels.push_back(a.label);
    auto has = [&](const std::string& label) { return std::count(labels.begin(), labels.end(), label) == 1; };
    EXPECT_TRUE(has("Texture Index (layer 0)"));
    EXPECT_TRUE(has("Texture Index (layer 7)"));
    EXPECT_TRUE(has("Multi-texture Effect (layer 1)"));
    EXPECT_FALSE(has("Multi-texture Effect (layer 0)"));
    EXPECT_FALSE(has("Multi-texture Data (layer 0)"));
    EXPECT_FALSE(has("Texture Layer"));
    EXPECT_TRUE(has("Draw Mode"));
    const AttributePanelKind* vertex = attributes::conditionKind(VERTEX_MODE, false);
    ASSERT_NE(vertex, nullptr);
    labels.clear();
    for (const ConditionAttribute& a : attributes::conditionAttributes(*vertex)) labels.push_back(a.label);
    EXPECT_TRUE(has("Texture Coordinate Enabled (layer 3)"));
    EXPECT_FALSE(has("Texture Coordinate Layer"));
    EXPECT_EQ(attributes::conditionKind(EDGE_MODE, false), nullptr);
    EXPECT_EQ(attributes::conditionKind(HEADER_MODE, false), nullptr);
    EXPECT_NE(attributes::conditionKind(LIGHTPOINT_MODE, true), attributes::conditionKind(LIGHTPOINT_MODE, false));
}

AttributeTerm numberTerm(AttributeTerm::Comparison comparison, double value, const char* label = "Material Index")
{
    AttributeTerm term;
    term.field = faceKind().fields->find(label);
    term.comparison = comparison;
    term.value = ScriptValue::ofNumber(value);
    return term;
}

// A float record value equals the decimal it was typed as; a double record value
// with more digits than the panel shows equals what it shows; NaN matches nothing.
TEST(AttributeConditions, NumbersCompareWithinThePrecisionTheRecordHolds)
{
    using C = AttributeTerm::Comparison;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        double record;
        C comparison;
        double value;
        bool matches;
    };
    const Row rows[] = {
        {static_cast<float>(0.1), C::Equal, 0.1, true},
        {static_cast<float>(0.1), C::Greater, 0.1, false},
        {static_cast<float>(0.1), C::Less, 0.1, false},
        {0.1 + 1e-9, C::Equal, 0.1, true},
        {0.1 + 1e-6, C::Equal, 0.1, false},
        {0.1 + 1e-6, C::Greater, 0.1, true},
        {3, C::NotEqual, 3, false},
        {2, C::Less, 3, true},
        {nan, C::Equal, 1, false},
        // Not a number is unequal to every value and neither above nor below it.
        {nan, C::NotEqual, 1, true},
        {nan, C::NotEqual, nan, true},
        {nan, C::Greater, 1, false},
        {nan, C::Less, 1, false},
        {1, C::NotEqual, nan, true},
        {1, C::Equal, nan, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(attributes::compareTerm(numberTerm(row.comparison, row.value), ScriptValue::ofNumber(row.record)),
                  row.matches)
            << row.record << " " << row.comparison << " " << row.value;
    // A value the panel cannot show (records that disagree) matches nothing, not even !=.
    EXPECT_FALSE(attributes::compareTerm(numberTerm(C::NotEqual, 1), ScriptValue()));
}

TEST(AttributeConditions, ChoicesCompareByTheirPlaceAndTextAsBytes)
{
    AttributeTerm draw;
    draw.field = faceKind().fields->find("Draw Mode");
    draw.value = ScriptValue::ofText("Solid Both Sides");
    draw.comparison = AttributeTerm::Greater;
    EXPECT_TRUE(attributes::compareTerm(draw, ScriptValue::ofText("Wireframe Closed")));
    EXPECT_FALSE(attributes::compareTerm(draw, ScriptValue::ofText("Solid One Side")));
    // A stored code that is no item shows no item: it matches nothing.
    draw.comparison = AttributeTerm::NotEqual;
    EXPECT_FALSE(attributes::compareTerm(draw, ScriptValue::ofText("9")));

    AttributeTerm name;
    name.field = faceKind().fields->find("Name");
    name.value = ScriptValue::ofText("p10");
    name.comparison = AttributeTerm::Less;
    EXPECT_TRUE(attributes::compareTerm(name, ScriptValue::ofText("P9")));
    EXPECT_FALSE(attributes::compareTerm(name, ScriptValue::ofText("p9")));
}

// A AND B OR C AND D: true when A and B hold or when C and D hold.
TEST(AttributeConditions, AndBindsTighterThanOr)
{
    AttributeCondition terms(4, numberTerm(AttributeTerm::Equal, 1));
    terms[1].logicalOperator = AttributeTerm::And;
    terms[2].logicalOperator = AttributeTerm::Or;
    terms[3].logicalOperator = AttributeTerm::And;
    for (int bits = 0; bits < 16; ++bits)
    {
        size_t at = 0;
        const bool result = attributes::evaluateTerms(terms, [&](const AttributeTerm&) {
            return ScriptValue::ofNumber((bits >> at++) & 1);
        });
        const bool a = bits & 1, b = bits & 2, c = bits & 4, d = bits & 8;
        EXPECT_EQ(result, (a && b) || (c && d)) << bits;
    }
    EXPECT_FALSE(attributes::evaluateTerms(AttributeCondition(), [](const AttributeTerm&) { return ScriptValue(); }));
}

} // namespace conditionstest
