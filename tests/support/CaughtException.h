// What a call threw, as the texts of the library's public exception.
#pragma once

#include <string>

#include "tlconsumer/include/KXAPI2Exceptions.h"

// The exception's class name, description and function name ("none" when the call returned,
// "other" for an exception that is no KXAPI2::Exceptions::IException).
struct Caught
{
    std::string type;
    std::string description;
    std::string function;
};

template <class Call> Caught caught(Call&& call)
{
    try
    {
        call();
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        return {e.GetType().get(), e.GetErrorDescription().get(), e.GetFunctionName().get()};
    }
    catch (...)
    {
        return {"other", "", ""};
    }
    return {"none", "", ""};
}
