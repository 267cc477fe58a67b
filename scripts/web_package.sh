#!/usr/bin/env bash
# The npm package "marvolt" from a WebAssembly build: the JavaScript
# interface of web/package with the engine files of the threaded build and,
# when given, of the single-threaded one, packed by npm pack into
# <threaded build>/marvolt-<version>.tgz. The staging folder is
# <threaded build>/package; it is made beside and renamed into place, so
# that a failed run leaves no half-filled package.
#   scripts/web_package.sh build-wasm [build-wasm-single]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
threaded="${1:?usage: scripts/web_package.sh THREADED_BUILD [SINGLE_THREADED_BUILD]}"
single="${2:-}"

require() {
  [[ -f $1 && -r $1 ]] || { echo "scripts/web_package.sh: missing $1 (build the engine first: docs/web.md)" >&2; exit 1; }
}
for file in marvolt.js marvolt.wasm marvolt.worker.js; do require "$threaded/$file"; done
if [[ -n $single ]]; then
  for file in marvolt.js marvolt.wasm; do require "$single/$file"; done
fi

staging="$threaded/package"
fresh="$(mktemp -d "$threaded/package.XXXXXX")"
trap 'rm -rf "$fresh"' EXIT
cp "$root"/web/package/{package.json,README.md,index.mjs,index.d.mts,worker-node.js} "$fresh/"
cp "$root/LICENSE" "$fresh/"
mkdir "$fresh/dist"
cp "$root"/web/package/{worker-browser.js,delta.js} "$threaded"/marvolt.{js,wasm,worker.js} "$fresh/dist/"
# The single-threaded engine's .wasm as a delta from the threaded one's (the
# network is carried once), checked by rebuilding it; engine.json gives the
# raw sizes, which a compressed transfer does not tell the loader.
if [[ -n $single ]]; then
  cp "$single/marvolt.js" "$fresh/dist/marvolt-single.js"
fi
node - "$fresh/dist" "${single:+$single/marvolt.wasm}" <<'EOF_NODE'
const { readFileSync, statSync, writeFileSync } = require("node:fs");
const { join } = require("node:path");
const [dist, single] = process.argv.slice(2).map((path) => path && require("node:path").resolve(path));
const { applyDelta, makeDelta } = require(join(dist, "delta.js"));
const sizes = { "marvolt.wasm": statSync(join(dist, "marvolt.wasm")).size };
if (single) {
  const source = readFileSync(join(dist, "marvolt.wasm")), target = readFileSync(single);
  const delta = makeDelta(source, target);
  if (Buffer.compare(Buffer.from(applyDelta(source, delta)), target) !== 0) {
    console.error("scripts/web_package.sh: the delta does not rebuild " + single);
    process.exit(1);
  }
  writeFileSync(join(dist, "marvolt-single.delta"), delta);
  sizes["marvolt-single.delta"] = delta.length;
}
writeFileSync(join(dist, "engine.json"), JSON.stringify(sizes) + "\n");
EOF_NODE
rm -rf "$staging"
mv "$fresh" "$staging"
trap - EXIT

tarball=$(cd "$staging" && npm pack --silent --pack-destination "$(cd .. && pwd)")
[[ -f $threaded/$tarball ]] || { echo "scripts/web_package.sh: npm pack made no tarball" >&2; exit 1; }
echo "$threaded/$tarball"
