// The OpenAPI 3.1 description of the service (docs/openapi.json), built in.
#ifndef CASEMIX_TOOLS_SERVE_OPENAPI_H_
#define CASEMIX_TOOLS_SERVE_OPENAPI_H_

#include <string_view>

namespace casemix::serve {

// The document as it stands in docs/openapi.json; static storage.
std::string_view OpenApiDocument();

}  // namespace casemix::serve

#endif  // CASEMIX_TOOLS_SERVE_OPENAPI_H_
