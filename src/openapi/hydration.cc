/*
 * Returns the given schema as a successful result, whatever the context or document.
 */
#include "openapi/hydration.h"

#include <utility>

namespace kestrova::openapi {

core::Result<json::Value, DiagnosticDetail> hydrate_in_document(LoadContext&, json::Value schema,
                                                                const LoadedDocument*) {
  // Stand-in until schema hydration exists.
  return schema;
}

core::Result<json::Value, DiagnosticDetail> hydrate_parameter_schema(LoadContext& context, json::Value schema) {
  // Held in a local so that the handle lasts through the call, which borrows its raw pointer.
  const DocumentHandle entered = current_document_handle(context);
  return hydrate_in_document(context, std::move(schema), entered.get());
}

}  // namespace kestrova::openapi
