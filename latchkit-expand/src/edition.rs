//! The edition a file is lexed and formatted in: the one of the nearest `Cargo.toml`, as cargo
//! reads it (a package without one is 2015; `edition.workspace = true` takes the workspace's).

use std::fs;
use std::path::{Path, PathBuf};

/// Editions the lexer knows.
pub fn parse(text: &str) -> Option<u32> {
    match text {
        "2015" => Some(2015),
        "2018" => Some(2018),
        "2021" => Some(2021),
        "2024" => Some(2024),
        _ => None,
    }
}

/// The edition of the package that holds `file`; 2021 when no manifest is found above it.
pub fn of_file(file: &Path) -> u32 {
    let start = match std::path::absolute(file) {
        Ok(path) => path,
        Err(_) => file.to_path_buf(),
    };
    let mut dir = start.parent();
    while let Some(at) = dir {
        let manifest = at.join("Cargo.toml");
        if let Ok(text) = fs::read_to_string(&manifest) {
            if let Some(edition) = package_edition(&text, at) {
                return edition;
            }
        }
        dir = at.parent();
    }
    2021
}

/// What a manifest says of its package's edition; None when it has no `[package]` (a virtual
/// workspace manifest), so that the search goes on upwards.
fn package_edition(text: &str, dir: &Path) -> Option<u32> {
    let package = section(text, "package")?;
    match value(&package, "edition") {
        Some(Value::Text(edition)) => Some(parse(&edition).unwrap_or(2015)),
        Some(Value::FromWorkspace) => Some(workspace_edition(dir).unwrap_or(2015)),
        None => Some(2015),
    }
}

fn workspace_edition(package_dir: &Path) -> Option<u32> {
    let mut dir: Option<PathBuf> = Some(package_dir.to_path_buf());
    while let Some(at) = dir {
        if let Ok(text) = fs::read_to_string(at.join("Cargo.toml")) {
            if let Some(workspace) = section(&text, "workspace.package") {
                if let Some(Value::Text(edition)) = value(&workspace, "edition") {
                    return parse(&edition);
                }
            }
            if section(&text, "workspace").is_some() {
                return None;
            }
        }
        dir = at.parent().map(Path::to_path_buf);
    }
    None
}

/// The lines of the table `[name]`, None when the manifest has none.
fn section(text: &str, name: &str) -> Option<Vec<String>> {
    let mut lines = None;
    for line in text.lines() {
        let line = line.trim();
        if line.starts_with('[') {
            if lines.is_some() {
                break;
            }
            let header = line.trim_start_matches('[').split(']').next().unwrap_or("");
            if header.trim() == name {
                lines = Some(Vec::new());
            }
        } else if let Some(lines) = lines.as_mut() {
            lines.push(line.to_string());
        }
    }
    lines
}

enum Value {
    Text(String),
    FromWorkspace,
}

/// `key = "text"`, `key.workspace = true` or `key = { workspace = true }`.
fn value(lines: &[String], key: &str) -> Option<Value> {
    for line in lines {
        let Some((left, right)) = line.split_once('=') else {
            continue;
        };
        let left: String = left.chars().filter(|c| !c.is_whitespace()).collect();
        let right = right.split('#').next().unwrap_or("").trim();
        if left == format!("{key}.workspace") && right == "true" {
            return Some(Value::FromWorkspace);
        }
        if left != key {
            continue;
        }
        if right.starts_with('{') && right.replace(' ', "").contains("workspace=true") {
            return Some(Value::FromWorkspace);
        }
        return Some(Value::Text(
            right.trim_matches(|c| c == '"' || c == '\'').to_string(),
        ));
    }
    None
}
