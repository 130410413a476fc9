// No import cycle among the front end's source files, nor among its feature folders: every static import of
// src/ (type-only ones included, lazy `import()` calls aside) is read with the TypeScript compiler's own
// parser and resolver, and the graph is searched for strongly connected parts.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve, sep } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const root = resolve(process.cwd(), "src");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.d\.ts$/.test(entry.name) ? [path] : [];
  });
}

/** The static import and re-export specifiers of one file. */
function specifiers(file: string): string[] {
  const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, false);
  const found: string[] = [];
  for (const statement of source.statements) {
    if ((ts.isImportDeclaration(statement) || ts.isExportDeclaration(statement)) && statement.moduleSpecifier)
      found.push((statement.moduleSpecifier as ts.StringLiteral).text);
  }
  return found;
}

/** File -> the src files it imports, resolved as the compiler resolves them. */
function importGraph(files: string[]): Map<string, string[]> {
  const options: ts.CompilerOptions = {
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    jsx: ts.JsxEmit.ReactJSX,
    allowJs: false,
  };
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const targets = specifiers(file)
      .map((name) => ts.resolveModuleName(name, file, options, ts.sys).resolvedModule?.resolvedFileName)
      .filter((target): target is string => !!target && resolve(target).startsWith(root + sep))
      .map((target) => resolve(target));
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

/** The strongly connected parts of more than one node (or a node importing itself), by Tarjan's method. */
function cycles(graph: Map<string, string[]>): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (node: string) => {
    index.set(node, counter);
    low.set(node, counter);
    counter += 1;
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node)!, index.get(next)!));
      }
    }
    if (low.get(node) === index.get(node)) {
      const part: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        part.push(member);
      } while (member !== node);
      if (part.length > 1 || (graph.get(node) ?? []).includes(node)) found.push(part.sort());
    }
  };
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return found;
}

/** features/<area>/... -> features/<area>; other files are not a feature. */
function featureOf(file: string): string | null {
  const parts = relative(root, file).split(sep);
  return parts[0] === "features" && parts.length > 2 ? `features/${parts[1]}` : null;
}

describe("import cycles", () => {
  const files = sourceFiles(root);
  const graph = importGraph(files);

  it("reads the imports it should", () => {
    // Guards the check itself: a resolver that found nothing would pass any tree.
    const main = graph.get(join(root, "main.tsx")) ?? [];
    expect(main.length).toBeGreaterThan(0);
    expect([...graph.values()].reduce((sum, targets) => sum + targets.length, 0)).toBeGreaterThan(files.length);
  });

  it("finds a cycle when there is one", () => {
    const sample = new Map([
      ["a", ["b"]],
      ["b", ["c"]],
      ["c", ["a", "d"]],
      ["d", []],
      ["e", ["e"]],
    ]);
    expect(cycles(sample)).toEqual([["a", "b", "c"], ["e"]]);
  });

  it("has no cycle among source files", () => {
    expect(cycles(graph).map((part) => part.map((file) => relative(root, file)))).toEqual([]);
  });

  it("has no cycle among feature folders", () => {
    const folders = new Map<string, string[]>();
    for (const [file, targets] of graph) {
      const from = featureOf(file);
      if (!from) continue;
      const to = targets.map(featureOf).filter((area): area is string => !!area && area !== from);
      folders.set(from, [...new Set([...(folders.get(from) ?? []), ...to])]);
    }
    expect(cycles(folders)).toEqual([]);
  });
});
