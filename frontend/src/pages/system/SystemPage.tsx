// "시스템 정보": the backend's state (version, database, modules, file locations, schema
// steps, a start-up error) and a live list of the events passing the page bus. After a
// failed start this is the page that tells the user why.
import { useCallback, useEffect, useRef, useState } from "react";
import { api, errorMessage } from "../../core/api";
import { useBusEvent, type BusEvent } from "../../core/bus";
import { parseTimestamp } from "../../core/format";
import type { Info, Paths } from "../../core/types";
import { formatSize } from "./formatSize";
import "./system.css";

const MAX_EVENTS = 12;
export const PING_MESSAGE = "이벤트 연결 테스트";

interface ListedEvent {
  key: number;
  event: BusEvent;
}

const PATH_ROWS: { label: string; key: keyof Paths }[] = [
  { label: "프로그램 폴더", key: "appDir" },
  { label: "데이터베이스", key: "dbFile" },
  { label: "백업 폴더", key: "backupDir" },
  { label: "로그 폴더", key: "logDir" },
];

function timeOfDay(at: string): string {
  const date = parseTimestamp(at);
  return Number.isNaN(date.getTime()) ? at : date.toLocaleTimeString("ko-KR");
}

function payloadText(payload: unknown): string {
  try {
    return JSON.stringify(payload ?? null) ?? String(payload);
  } catch {
    return String(payload);
  }
}

export function SystemPage() {
  const [info, setInfo] = useState<Info | null>(null);
  const [error, setError] = useState("");
  const [events, setEvents] = useState<ListedEvent[]>([]);
  const nextKey = useRef(0);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    try {
      const result = await api.system.getInfo();
      if (!mounted.current) return;
      setInfo(result);
      setError("");
    } catch (err) {
      if (mounted.current) setError(errorMessage(err));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  useBusEvent("*", (event) => {
    const entry = { key: nextKey.current++, event };
    setEvents((list) => [entry, ...list].slice(0, MAX_EVENTS));
  });

  const ping = async () => {
    try {
      await api.system.ping(PING_MESSAGE);
    } catch (err) {
      if (mounted.current) setError(errorMessage(err));
    }
  };

  const modules = info?.modules ?? [];
  const migrations = info?.migrations ?? [];

  return (
    <div className="page-container system-page">
      <header className="page-header">
        <div>
          <h1 className="page-title">시스템 정보</h1>
          <p className="page-desc">프로그램 상태와 데이터 저장 위치를 확인합니다.</p>
        </div>
      </header>

      {info?.initError ? <div className="alert-error">⚠️ 시작 오류: {info.initError}</div> : null}
      {error ? <div className="alert-error">⚠️ {error}</div> : null}

      <div className="grid grid-4">
        <div className="card">
          <div className="card-label">버전</div>
          <div className="card-value" id="info-version">
            v{info?.version || "-"}
          </div>
        </div>
        <div className="card">
          <div className="card-label">데이터베이스</div>
          <div className="card-value" id="info-db">
            {info?.dbReady ? (
              <span className="badge badge-ok">정상 연결</span>
            ) : (
              <span className="badge badge-err">연결 안 됨</span>
            )}
          </div>
        </div>
        <div className="card">
          <div className="card-label">DB 크기</div>
          <div className="card-value" id="info-db-size">
            {formatSize(info?.dbSize)}
          </div>
        </div>
        <div className="card">
          <div className="card-label">등록된 모듈</div>
          <div className="card-value" id="info-module-count">
            {modules.length}개
          </div>
        </div>
      </div>

      <div className="grid grid-2">
        <section className="card">
          <h2 className="card-title">📁 저장 위치 (실행 파일 기준 절대 경로)</h2>
          <dl className="path-list">
            {PATH_ROWS.map((row) => (
              <div className="path-row" key={row.key}>
                <dt className="form-label">{row.label}</dt>
                <dd className="mono">{info?.paths?.[row.key] ?? ""}</dd>
              </div>
            ))}
          </dl>
        </section>

        <section className="card">
          <h2 className="card-title">🧩 모듈 · DB 구조</h2>
          <p className="module-names">모듈: {modules.join(", ")}</p>
          <ul className="migration-list">
            {migrations.map((m) => (
              <li className="migration-row" key={`${m.module}-${m.version}`}>
                <span className="badge">
                  {m.module} v{m.version}
                </span>
                <span className="migration-name">{m.name}</span>
              </li>
            ))}
          </ul>
        </section>

        <section className="card span-2">
          <div className="card-head">
            <h2 className="card-title">⚡ 이벤트 버스 확인</h2>
            <div className="card-actions">
              <button id="btn-refresh-info" type="button" className="btn-ghost" onClick={() => void load()}>
                새로고침
              </button>
              <button id="btn-ping" type="button" className="btn" onClick={() => void ping()}>
                이벤트 보내기
              </button>
            </div>
          </div>
          <p className="text-muted">
            "이벤트 보내기"를 누르면 백엔드가 테스트 이벤트를 발행하고, 이 화면이 그 이벤트를 받아 아래
            목록에 표시합니다. 화면 안에서 생긴 이벤트도 함께 보입니다.
          </p>
          {events.length === 0 ? (
            <p className="text-subtle event-empty">아직 받은 이벤트가 없습니다.</p>
          ) : (
            <ul className="event-list">
              {events.map(({ key, event }, i) => (
                <li className={i === 0 ? "event-row event-row-new" : "event-row"} key={key}>
                  <div className="event-head">
                    <span className="badge event-topic">{event.topic}</span>
                    <span className="text-subtle event-meta">
                      {event.source} · {timeOfDay(event.at)}
                    </span>
                  </div>
                  <div className="mono event-payload">{payloadText(event.payload)}</div>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}
