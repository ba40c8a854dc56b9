import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./shell/ipc";
import "./index.css";
import { App } from "./App";

const root = document.getElementById("root");
if (root === null) throw new Error('the start page has no element "root"');

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
