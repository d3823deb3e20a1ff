// onnx_model() of a qvr-export built where the ONNX library was not found: --onnx
// is refused as an argument this build does not take, before anything is written.
#include "onnx_model.h"

#include "tools/tool_cli.h"

std::string onnx_model(const exported_model&, const std::string&, const data::encoding*) {
    throw tool::usage_error("--onnx: this qvr-export was built without the ONNX library (Debian's libonnx-dev); "
                            "rebuild it where that is installed");
}
