// Relative asset paths: the page works from any folder of a static server.
export default { base: "./", build: { chunkSizeWarningLimit: 1000 } };
