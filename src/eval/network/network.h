// A loaded network: its parameter blocks and the "EvalFile" name it was
// read under. It never changes once read, so engines and their threads
// share one through a shared pointer (eval/network/loader.h makes them).
#pragma once

#include <memory>
#include <string>

#include "eval/network/parameters.h"

namespace marvolt {

class Network {
 public:
  const TransformerParameters& transformer() const { return *transformer_; }
  const LayerParameters& layers() const { return *layers_; }
  const std::string& name() const { return name_; }

 private:
  friend class NetworkReader;

  // The transformer block comes from the platform's large blocks.
  struct LargeBlockDeleter {
    void operator()(TransformerParameters* p) const;
  };
  std::unique_ptr<TransformerParameters, LargeBlockDeleter> transformer_;
  std::unique_ptr<LayerParameters> layers_;
  std::string name_;
};

using NetworkPtr = std::shared_ptr<const Network>;

}  // namespace marvolt
