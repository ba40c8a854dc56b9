import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./shell/ipc";
import "./index.css";
import { App } from "./App";
import { exposeStoresUnderAutomation } from "./automation";

const root = document.getElementById("root");
if (root === null) throw new Error('the start page has no element "root"');

exposeStoresUnderAutomation();

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
