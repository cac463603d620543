#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quayline::service {

// A small JSON document model: enough to write every answer of the service and to read the
// release manifests. Objects keep their keys in insertion order so answers are stable.
// Integers are kept exact (64-bit) when they were written or read as integers.
class JsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Object = std::vector<std::pair<std::string, JsonValue>>;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value);
    JsonValue(int value);
    JsonValue(std::int64_t value);
    JsonValue(double value);
    JsonValue(const char* value);
    JsonValue(std::string value);
    JsonValue(Array value);
    JsonValue(Object value);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isNumber() const { return m_type == Type::Number; }
    bool isString() const { return m_type == Type::String; }
    bool isArray() const { return m_type == Type::Array; }
    bool isObject() const { return m_type == Type::Object; }

    bool toBool() const { return m_bool; }
    double toDouble() const { return m_number; }
    // The exact integer when the number was an integer that fits 64 bits.
    std::optional<std::int64_t> toInteger() const { return m_integer; }
    const std::string& toString() const { return m_string; }
    const Array& toArray() const { return m_array; }
    const Object& toObject() const { return m_object; }

    // Member lookup on an object; the last occurrence wins. Null when absent or not an object.
    const JsonValue* find(std::string_view key) const;

    // Appends a member to an object (turning a null value into an empty object first).
    JsonValue& set(std::string key, JsonValue value);
    // Appends an element to an array (turning a null value into an empty array first).
    JsonValue& append(JsonValue value);

    // Compact serialisation. Non-finite numbers are written as null; invalid UTF-8 in strings
    // is replaced by U+FFFD so the output is always valid JSON.
    std::string serialize() const;

    // Strict parse of one JSON text (RFC 8259), nesting limited to 64 levels.
    // On failure returns nothing and, when error is given, a short reason with the byte offset.
    static std::optional<JsonValue> parse(std::string_view text, std::string* error = nullptr);

private:
    void serializeTo(std::string& out) const;

    Type m_type = Type::Null;
    bool m_bool = false;
    double m_number = 0.0;
    std::optional<std::int64_t> m_integer;
    std::string m_string;
    Array m_array;
    Object m_object;
};

} // namespace quayline::service
