// Result: what an operation that can fail gives back: its value, or the message that says why not.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// The message of a failed operation, exactly as the operator is to read it: return Failure{text}.
struct Failure {
    std::string Message;
};

// A value or a Failure. Test it before reading the value; Error() is empty on success.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : State(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : State(std::in_place_index<1>, std::move(failure)) {}

    bool Ok() const { return State.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value() & { return std::get<0>(State); }
    const T& Value() const& { return std::get<0>(State); }
    T&& Value() && { return std::get<0>(std::move(State)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }

    const std::string& Error() const {
        static const std::string none;
        return Ok() ? none : std::get<1>(State).Message;
    }

private:
    std::variant<T, Failure> State;
};

// An operation that gives nothing back but may fail.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : Problem(std::move(failure.Message)) {}

    bool Ok() const { return !Problem; }
    explicit operator bool() const { return Ok(); }

    const std::string& Error() const {
        static const std::string none;
        return Problem ? *Problem : none;
    }

private:
    std::optional<std::string> Problem;
};
