// Overloaded{lambdas...}: one visitor for std::visit made of several lambdas.
#pragma once

namespace kestrova::core {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Spelled out for compilers that do not deduce aggregate bases by themselves yet.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace kestrova::core
